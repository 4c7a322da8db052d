#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// How long a front desk waits for a key card: the demo page in headless Chromium presses
// "Issue key card" COUNT times against rfencd on the paced emulators (the USB encoder with its
// chip's latency timer, as rf_init sets it) and reports, per press, the time until the page
// says the card is issued and verified (its own clock: from the press to the answer), next to the
// service's own time for card.issue. The rest is the lease, lock.code and the page.
// Run by hand (not a test):
//   RFENC_WEB_TEST_MODULES=build/default/tests/web/modules \
//     node tests/web/bench-issue.mjs --count 20
import { parseArgs } from 'node:util';

import { Scope, demoReady, demoRooms, issueOnDemo } from './harness.mjs';

const { values } = parseArgs({ options: { count: { type: 'string', default: '20' } } });
const count = Number(values.count);

function summary(name, list) {
  const sorted = [...list].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `| ${name} | ${at(0.5)} | ${at(0.9)} | ${sorted[0]} | ${sorted.at(-1)} |`;
}

const scope = new Scope();
try {
  const holder = {};
  const desk = await scope.frontDesk(holder);
  holder.service = await scope.service([desk.url.slice(0, -1)]);
  const browser = await scope.browser();
  const page = await scope.page(await browser.newContext());
  await page.goto(desk.url);
  const ready = await demoReady(page);
  if (ready.outcome !== 'ready') {
    throw new Error(`the demo did not connect: ${ready.text}`);
  }
  const shown = [];
  const rooms = Object.keys(demoRooms());
  for (let i = 0; i < count; i += 1) {
    const issued = await issueOnDemo(page, rooms[i % rooms.length], '2027-03-01', '2027-03-04');
    if (issued.outcome !== 'issued') {
      throw new Error(`press ${i + 1}: ${issued.text}`);
    }
    shown.push(Number(await page.getAttribute('#result', 'data-ms')));
  }
  const service = holder.service.log
    .filter((l) => l.event === 'request' && l.method === 'card.issue').map((l) => l.ms);
  console.log(`${count} key cards on the paced USB encoder emulator (ms)\n`);
  console.log('| time | median | 90% | min | max |\n|---|---|---|---|---|');
  console.log(summary('"Issue key card" to "issued", verified (the page\'s clock)', shown));
  console.log(summary('card.issue in the service (its log)', service));
} finally {
  await scope.end();
}
