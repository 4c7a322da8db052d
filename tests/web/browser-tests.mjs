#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// The browser tests: headless Chromium (playwright-core) against a real rfencd on the paced
// emulators, everything on loopback. Each case prints PASS, FAIL or SKIP; the exit status is 1
// when one failed.
//
//   node tests/web/browser-tests.mjs [--case NAME]... [--artefacts DIR] [--list]
//   RFENCD=build/default/tools/rfencd RFENC_CHROMIUM=/usr/bin/chromium (defaults: the build's,
//   the chromium on PATH)
import { resolve } from 'node:path';
import { parseArgs } from 'node:util';

import { foreignHostRefused, foreignOriginRefused, publicPageAllowedByPolicy,
         publicPageBlocked } from './cases-access.mjs';
import { backgroundTabReconnects, demoIssuesCard, twoTabsAtOnce } from './cases-desk.mjs';
import { servicePageShowsCard } from './cases-page.mjs';
import { Scope, sourceRoot } from './harness.mjs';

const CASES = [
  ['demo-issues-card', demoIssuesCard],
  ['service-page-shows-card', servicePageShowsCard],
  ['foreign-origin-refused', foreignOriginRefused],
  ['foreign-host-refused', foreignHostRefused],
  ['two-tabs-at-once', twoTabsAtOnce],
  ['background-tab-reconnects', backgroundTabReconnects],
  ['public-page-blocked-without-policy', publicPageBlocked],
  ['public-page-allowed-by-policy', publicPageAllowedByPolicy],
];

// A case that takes longer has hung: it fails, and what it started is stopped.
const CASE_LIMIT_MS = 60000;

const { values } = parseArgs({ options: {
  case: { type: 'string', multiple: true },
  artefacts: { type: 'string', default: resolve(sourceRoot, 'build/default/tests/web/artefacts') },
  list: { type: 'boolean', default: false },
} });

if (values.list) {
  console.log(CASES.map(([name]) => name).join('\n'));
  process.exit(0);
}
const chosen = values.case ?? CASES.map(([name]) => name);
const unknown = chosen.filter((name) => !CASES.some(([n]) => n === name));
if (unknown.length) {
  console.error(`browser-tests: no such case: ${unknown.join(', ')} (--list names them)`);
  process.exit(2);
}

const counts = { passed: 0, failed: 0, skipped: 0 };
for (const [name, run] of CASES.filter(([n]) => chosen.includes(n))) {
  const scope = new Scope();
  const notes = [];
  const started = Date.now();
  let timer;
  try {
    const limit = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`no end within ${CASE_LIMIT_MS / 1000} s`)),
                         CASE_LIMIT_MS);
    });
    const outcome = await Promise.race([run(scope, (note) => notes.push(note),
                                            { artefacts: values.artefacts }), limit]);
    const ms = Date.now() - started;
    if (outcome?.skip) {
      counts.skipped += 1;
      console.log(`SKIP ${name}: ${outcome.skip}`);
    } else {
      counts.passed += 1;
      console.log(`PASS ${name} (${ms} ms)${notes.length ? `: ${notes.join('; ')}` : ''}`);
    }
  } catch (error) {
    counts.failed += 1;
    console.log(`FAIL ${name} (${Date.now() - started} ms): ${error.message.split('\n')[0]}`);
    if (error.stack) {
      console.error(error.stack);
    }
  } finally {
    clearTimeout(timer);
    await scope.end();
  }
}
console.log(`${counts.passed} passed, ${counts.failed} failed, ${counts.skipped} skipped`);
process.exit(counts.failed ? 1 : 0);
