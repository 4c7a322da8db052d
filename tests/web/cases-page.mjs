// SPDX-License-Identifier: MIT
// The service's own page in Chromium: the token asked once, the encoders, the card drawn.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { check } from './harness.mjs';
import { readPng } from './png.mjs';

// A card with something of each kind: the room's data, a value block, sector 1 keyed for the
// hotel with the factory access, sector 2 whose access only key B may change.
const TEMPLATE = {
  description: 'room 0301',
  blocks: {
    4: '45333300301270115270118000000000',
    5: '524F4F4D203033303100000000000000',
    8: 'E803000017FCFFFFE803000008F708F7',
  },
  trailers: {
    1: { key_a: 'hotel_a', key_b: 'hotel_b' },
    2: { key_a: 'hotel_a', key_b: 'hotel_b', access: '7F0788' },
  },
};

const EXPECTED_CELLS = [
  [0, 'maker', null], [4, 'data', null], [5, 'data', null], [6, 'empty', null],
  [8, 'value', null], [3, 'trailer', 'factory'], [7, 'trailer', 'factory'],
  [11, 'trailer', 'key_b_only'],
];

function rgb(text) {
  return text.match(/\d+/g).slice(0, 3).map(Number);
}

// The page asks for the token once (kept in the tab, never in the address), shows the encoders
// and the card in the field, draws the card's 64 blocks by kind, shows a block's hex on demand,
// logs the requests without keys; the screenshot shows the grid as the page drew it.
export async function servicePageShowsCard(scope, report, { artefacts }) {
  const service = await scope.service();
  const issued = await service.post('card.issue', { encoder: 'desk', transportKey: true,
                                                    force: true, template: TEMPLATE });
  check(issued.result?.verified, `the card was not issued: ${JSON.stringify(issued.error)}`);
  const browser = await scope.browser();
  const errors = [];
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  const page = await scope.page(context, errors);
  await page.goto(`${service.httpUrl}/`);
  await page.waitForSelector('#login:not([hidden])');
  await page.fill('#token', service.token);
  await page.click('#login-form button');
  await page.waitForSelector('#main:not([hidden])');
  check(!page.url().includes(service.token), 'the token is in the address');
  await page.reload();
  await page.waitForSelector('#main:not([hidden])');
  check(await page.isHidden('#login'), 'the token was asked for again after a reload');

  await page.waitForSelector('tr[data-encoder="desk"].card-present');
  await page.selectOption('#card-encoder', 'desk');
  await page.click('#card-read');
  await page.waitForSelector('#card-grid[data-serial="A1B2C3D4"] .block[data-block="63"]');
  const cells = await page.$$eval('#card-grid .sector', (rows) => rows.map((row) => row
    .querySelectorAll('.block').length));
  check(cells.length === 16 && cells.every((n) => n === 4),
        `the grid is not 16 sectors of 4 blocks: ${cells}`);
  for (const [block, kind, lock] of EXPECTED_CELLS) {
    const cell = await page.$(`.block[data-block="${block}"]`);
    const [shownKind, shownLock] = [await cell.getAttribute('data-kind'),
                                    await cell.getAttribute('data-lock')];
    check(shownKind === kind && shownLock === lock,
          `block ${block} drawn as ${shownKind}/${shownLock}, not ${kind}/${lock}`);
  }
  await page.click('.block[data-block="4"]');
  const detail = await page.textContent('#block-detail');
  check(detail.includes('45 33 33 00 30 12 70 11 52 70 11 80'), `block 4's hex: ${detail}`);
  await page.click('.block[data-block="11"]');
  await page.click('#card-hex');
  const text = await page.evaluate(() => document.body.innerText);
  for (const key of Object.values(service.keys)) {
    check(!text.toUpperCase().includes(key), 'a key is shown on the page');
  }
  check(!text.includes(service.token), 'the token is shown on the page');
  check(/card\.dump .*: done/.test(await page.textContent('#log')), 'the dump is not in the log');

  mkdirSync(artefacts, { recursive: true });
  const file = join(artefacts, 'service-page.png');
  await page.click('#card-hex');  // the picture as it first shows
  await page.mouse.move(0, 0);
  await page.screenshot({ path: file, fullPage: true });
  const png = readPng(readFileSync(file));
  // Each kind's cell shows in the screenshot in the colour the page gave it.
  for (const [block] of EXPECTED_CELLS) {
    const cell = await page.$(`.block[data-block="${block}"]`);
    const box = await cell.boundingBox();
    check(box && box.x + box.width <= png.width && box.y + box.height <= png.height,
          `block ${block} lies outside the screenshot`);
    const colour = rgb(await cell.evaluate((node) => getComputedStyle(node).backgroundColor));
    const shown = png.pixel(box.x + box.width - 4, box.y + box.height / 2);
    const off = Math.max(...shown.map((c, i) => Math.abs(c - colour[i])));
    check(off <= 8, `block ${block} shows ${shown} in the screenshot, not ${colour}`);
  }
  check(errors.length === 0, `console errors: ${errors.join(' | ')}`);
  report(`64 blocks drawn, screenshot ${png.width}x${png.height} in ${file}`);
}
