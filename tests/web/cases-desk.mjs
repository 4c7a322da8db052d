// SPDX-License-Identifier: MIT
// The front-desk demo in Chromium: a key card issued as asked, and two tabs at once.
import { POLL, blocksDiffering, check, demoCard, demoReady, demoRooms,
         issueOnDemo } from './harness.mjs';

const ARRIVAL = '2027-01-15';
const DEPARTURE = '2027-01-18';

// The lock's bytes of a room, as the service converts its code (asked here on its own).
async function lockBytesOf(service, room) {
  const answer = await service.post('lock.code', { encoder: 'desk', code: demoRooms()[room] });
  check(answer.result, `lock.code: ${JSON.stringify(answer.error)}`);
  return answer.result.lockBytes;
}

// The demo issues a card, and the emulator's card image holds exactly what was asked: the
// room's block, its text and sector 1's trailer with the hotel's keys; every other block as new.
export async function demoIssuesCard(scope, report) {
  const holder = {};
  const desk = await scope.frontDesk(holder);
  holder.service = await scope.service([desk.url.slice(0, -1)]);
  const browser = await scope.browser();
  const errors = [];
  const page = await scope.page(await browser.newContext(), errors);
  await page.goto(desk.url);
  const ready = await demoReady(page);
  check(ready.outcome === 'ready', `the demo did not connect: ${ready.text}`);
  const issued = await issueOnDemo(page, '301', ARRIVAL, DEPARTURE);
  check(issued.outcome === 'issued', `not issued: ${issued.text}`);
  const expected = demoCard('301', ARRIVAL, DEPARTURE, await lockBytesOf(holder.service, '301'),
                            holder.service.keys);
  const image = holder.service.cardImage('desk');
  const differing = blocksDiffering(image, expected);
  check(differing.length === 0, `the card differs from what was asked in blocks ${differing}`);
  check(errors.length === 0, `console errors: ${errors.join(' | ')}`);
  report(`room 301 issued and verified ${await page.getAttribute('#result', 'data-ms')} ms ` +
         'after "Issue key card" (the page\'s clock)');
}

// Two tabs issue at once on one encoder: each is issued or told busy, at least one is issued,
// and the card is exactly one tab's card, never a mix.
export async function twoTabsAtOnce(scope, report) {
  const holder = {};
  const desk = await scope.frontDesk(holder);
  holder.service = await scope.service([desk.url.slice(0, -1)]);
  const browser = await scope.browser();
  const context = await browser.newContext();
  const tabs = [await scope.page(context), await scope.page(context)];
  const rooms = ['301', '302'];
  for (const tab of tabs) {
    await tab.goto(desk.url);
    const ready = await demoReady(tab);
    check(ready.outcome === 'ready', `a tab did not connect: ${ready.text}`);
  }
  for (const [i, tab] of tabs.entries()) {
    await tab.fill('#room', rooms[i]);
    await tab.fill('#arrival', ARRIVAL);
    await tab.fill('#departure', DEPARTURE);
  }
  // Both presses go out together; each tab then waits for its own outcome.
  const finished = [];
  const outcomes = await Promise.all(tabs.map(async (tab, i) => {
    await tab.click('#issue');
    await tab.waitForFunction(() => ['issued', 'busy', 'failed']
      .includes(document.getElementById('result').dataset.outcome), null, POLL(40000));
    finished.push(i);
    return { outcome: await tab.getAttribute('#result', 'data-outcome'),
             text: await tab.textContent('#result') };
  }));
  for (const [i, { outcome, text }] of outcomes.entries()) {
    check(outcome === 'issued' || outcome === 'busy', `tab ${i + 1}: ${text}`);
  }
  const issuedTabs = finished.filter((i) => outcomes[i].outcome === 'issued');
  check(issuedTabs.length > 0, 'neither tab issued its card');
  const last = issuedTabs.at(-1);
  const image = holder.service.cardImage('desk');
  const cards = await Promise.all(rooms.map(async (room) => demoCard(
    room, ARRIVAL, DEPARTURE, await lockBytesOf(holder.service, room), holder.service.keys)));
  const matches = cards.map((card) => blocksDiffering(image, card).length === 0);
  check(matches[last], `the card is not room ${rooms[last]}'s, the last issued ` +
        `(differs in blocks ${blocksDiffering(image, cards[last])}; room ${rooms[1 - last]}'s: ` +
        `${matches[1 - last]})`);
  report(`tab outcomes: ${outcomes.map((o, i) => `room ${rooms[i]} ${o.outcome}`).join(', ')}; ` +
         `the card is room ${rooms[last]}'s`);
}

// A tab in the background when the service stops and starts again (an update, a restart): the
// page says it lost the service, reconnects by itself once it is back, and issues a card.
export async function backgroundTabReconnects(scope, report) {
  const holder = {};
  const desk = await scope.frontDesk(holder);
  const first = await scope.service([desk.url.slice(0, -1)]);
  holder.service = first;
  const browser = await scope.browser();
  const context = await browser.newContext();
  const tab = await scope.page(context);
  await tab.goto(desk.url);
  check((await demoReady(tab)).outcome === 'ready', 'the demo did not connect');
  const front = await scope.page(context);
  await front.goto('about:blank');
  await front.bringToFront();
  await first.stop({ keepDir: true });
  await tab.waitForFunction(() => document.getElementById('result').dataset.outcome === 'lost',
                            null, POLL(10000));
  const started = Date.now();
  holder.service = await scope.service([desk.url.slice(0, -1)],
                                       { dir: first.dir, port: first.port, keys: first.keys });
  await tab.waitForFunction(() => document.getElementById('result').dataset.outcome === 'ready',
                            null, POLL(20000));
  const back = Date.now() - started;
  const issued = await issueOnDemo(tab, '305', ARRIVAL, DEPARTURE);
  check(issued.outcome === 'issued', `not issued after the restart: ${issued.text}`);
  report(`the background tab was connected again ${back} ms after the service was started`);
}
