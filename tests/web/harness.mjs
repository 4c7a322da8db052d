// SPDX-License-Identifier: MIT
// What the browser cases share: headless Chromium through playwright-core, a scope that ends
// everything a case started (also when it times out), a real rfencd with the demo's page server,
// and the card the demo is to write, worked out here on its own.
import { accessSync, constants } from 'node:fs';
import { createRequire } from 'node:module';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { factoryCard, startService } from '../../web/client/tests/rfencd-service.js';
import { demoRooms, startFrontDesk } from '../../examples/web-front-desk/serve.mjs';

export { demoRooms };

export const here = dirname(fileURLToPath(import.meta.url));
export const sourceRoot = resolve(here, '../..');

// playwright-core as `npm ci` installed it (in the build folder when CTest runs the cases),
// loaded at the first browser so that listing the cases needs no module.
function playwright() {
  const modules = resolve(process.env.RFENC_WEB_TEST_MODULES ?? here);
  return createRequire(join(modules, 'package.json'))('playwright-core');
}

/** The Chromium to drive: $RFENC_CHROMIUM, else the first chromium on PATH. */
export function chromiumProgram() {
  if (process.env.RFENC_CHROMIUM) {
    return process.env.RFENC_CHROMIUM;
  }
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error('no chromium on PATH (Debian: apt-get install chromium; or set RFENC_CHROMIUM)');
}

// Flags of a quiet, fresh browser on a machine without outside network. Playwright passes
// --headless and a new --user-data-dir itself, and --no-sandbox only as root (chromiumSandbox),
// where Chromium does not start without it.
const QUIET_FLAGS = ['--disable-gpu', '--disable-quic', '--no-first-run',
                     '--disable-background-networking', '--disable-component-update',
                     '--disable-sync'];

export const isRoot = process.getuid?.() === 0;

/** Everything a case starts goes on its scope; end() stops it all, last started first. */
export class Scope {
  constructor() {
    this._cleanups = [];
  }

  add(cleanup) {
    this._cleanups.push(cleanup);
  }

  async end() {
    for (const cleanup of this._cleanups.splice(0).reverse()) {
      await Promise.race([Promise.resolve().then(cleanup).catch(() => {}),
                          new Promise((r) => setTimeout(r, 10000))]);
    }
  }

  /** Chromium with the quiet flags and `args`; pages' console errors are gathered. */
  async browser(args = []) {
    const browser = await playwright().chromium.launch({
      executablePath: chromiumProgram(), headless: true, args: [...QUIET_FLAGS, ...args],
      chromiumSandbox: !isRoot, timeout: 30000,
    });
    this.add(() => browser.close());
    return browser;
  }

  async page(context, consoleErrors = []) {
    const page = await context.newPage();
    page.setDefaultTimeout(20000);
    page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
    page.on('pageerror', (e) => consoleErrors.push(e.message));
    page.on('response', (r) => {
      if (r.status() >= 400) {
        consoleErrors.push(`${r.status()} ${r.url()}`);
      }
    });
    return page;
  }

  /** rfencd on the emulators (paced), allowing `origins`. */
  async service(origins = [], options = {}) {
    const service = await startService({ allowedOrigins: origins, ...options });
    this.add(() => service.stop());
    return service;
  }

  /** The front-desk demo on loopback; `holder.service` is the rfencd it talks to, set later.
   * `serviceHost` is the name its page uses for the service. */
  async frontDesk(holder, { serviceHost = '127.0.0.1', encoder = 'desk' } = {}) {
    const desk = await startFrontDesk({
      service: () => `ws://${serviceHost}:${holder.service.port}/v1/ws`,
      tokenFile: () => join(holder.service.dir, 'token'),
      encoder,
    });
    this.add(() => desk.close());
    return desk;
  }
}

/** A case's check: throws the message when it does not hold. */
export function check(condition, message) {
  if (!condition) {
    throw new Error(message);
  }
}

// ---- The demo's card, worked out here as the demo's page says it writes it ----

const yymmdd = (date) => date.replace(/-/g, '').slice(2);

/** The card image after the demo issued `room` from `arrival` to `departure` onto a new card. */
export function demoCard(room, arrival, departure, lockBytes, keys) {
  const image = factoryCard();
  const number = room.padStart(4, '0');
  Buffer.from((lockBytes + number + yymmdd(arrival) + yymmdd(departure)).padEnd(32, '0'), 'hex')
    .copy(image, 4 * 16);
  Buffer.from(`ROOM ${number}`, 'latin1').copy(image, 5 * 16);
  Buffer.from(`${keys.hotel_a}FF078069${keys.hotel_b}`, 'hex').copy(image, 7 * 16);
  return image;
}

/** The blocks where two images differ, for a message. */
export function blocksDiffering(a, b) {
  const differing = [];
  for (let block = 0; block < 64; block += 1) {
    if (!a || !b || Buffer.compare(a.subarray(block * 16, block * 16 + 16),
                                   b.subarray(block * 16, block * 16 + 16)) !== 0) {
      differing.push(block);
    }
  }
  return differing;
}

/** Waiting for a page's state by polling: a tab in the background draws no frames, so the
 * default (at each animation frame) would never look. */
export const POLL = (timeout) => ({ timeout, polling: 100 });

/** Fills the demo's form and presses "Issue key card"; resolves with the outcome, the text and
 * the time from the press until the page said it was done. */
export async function issueOnDemo(page, room, arrival, departure) {
  await page.fill('#room', room);
  await page.fill('#arrival', arrival);
  await page.fill('#departure', departure);
  await page.waitForSelector('#issue:not([disabled])');
  const started = Date.now();
  await page.click('#issue');
  await page.waitForFunction(() => ['issued', 'busy', 'failed']
    .includes(document.getElementById('result').dataset.outcome), null, POLL(30000));
  const ms = Date.now() - started;
  const outcome = await page.getAttribute('#result', 'data-outcome');
  return { outcome, text: await page.textContent('#result'), ms };
}

/** Waits for the demo page to be connected (or to say why not). */
export async function demoReady(page) {
  await page.waitForFunction(() => ['ready', 'failed']
    .includes(document.getElementById('result').dataset.outcome), null, POLL(20000));
  return { outcome: await page.getAttribute('#result', 'data-outcome'),
           text: await page.textContent('#result') };
}

