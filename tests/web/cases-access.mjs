// SPDX-License-Identifier: MIT
// Who may reach the service from a browser: a page of an origin not allowed, a page on a foreign
// name mapped to 127.0.0.1, a public page without and with the administrator's policy.
import { existsSync, mkdirSync, readdirSync, unlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { Scope, check, demoReady, isRoot, issueOnDemo } from './harness.mjs';

// What a page sees when it calls the service over HTTP: the status, or the browser's refusal.
async function fetchFromPage(page, url, token) {
  return page.evaluate(async ([target, bearer]) => {
    try {
      const response = await fetch(target, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${bearer}` },
        body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'service.info' }),
      });
      return `status ${response.status}`;
    } catch (error) {
      return `refused: ${error.name}`;
    }
  }, [url, token]);
}

// A page of an origin not on the allow-list is refused at the WebSocket's opening (403) and its
// POST never answers it; the same page on an allowed origin connects.
export async function foreignOriginRefused(scope, report) {
  const holder = {};
  const allowed = await scope.frontDesk(holder);
  const foreign = await scope.frontDesk(holder);
  holder.service = await scope.service([allowed.url.slice(0, -1)]);
  const browser = await scope.browser();
  const context = await browser.newContext();
  const good = await scope.page(context);
  await good.goto(allowed.url);
  check((await demoReady(good)).outcome === 'ready', 'the allowed page did not connect');
  const bad = await scope.page(context);
  await bad.goto(foreign.url);
  const refused = await demoReady(bad);
  check(refused.outcome === 'failed', `the foreign page connected: ${refused.text}`);
  const origin = foreign.url.slice(0, -1);
  const logged = await holder.service.waitForLog((l) => l.event === 'server.refused' &&
                                                        l.origin === origin && l.status === 403);
  check(logged, 'the service did not log the refusal of the foreign origin (403)');
  const post = await fetchFromPage(bad, `${holder.service.httpUrl}/v1/rpc`, holder.service.token);
  check(post.startsWith('refused'), `the foreign page's POST was answered: ${post}`);
  report(`the foreign origin ${origin}: WebSocket refused (403), POST ${post}`);
}

// A page reached through a foreign name mapped to 127.0.0.1 (DNS rebinding) passes the browser,
// which does not stop it, and is refused by the service's Host check (421): its WebSocket on
// that name, and the service's own page and info on that name. Its origin is on the allow-list,
// so the Host check alone refuses it.
export async function foreignHostRefused(scope, report) {
  const holder = {};
  const desk = await scope.frontDesk(holder, { serviceHost: 'evil.test' });
  const origin = `http://evil.test:${desk.port}`;
  holder.service = await scope.service([origin]);
  const browser = await scope.browser(['--host-resolver-rules=MAP evil.test 127.0.0.1']);
  const page = await scope.page(await browser.newContext());
  await page.goto(`${origin}/`);
  const refused = await demoReady(page);
  check(refused.outcome === 'failed', `the page on evil.test connected: ${refused.text}`);
  const host = `evil.test:${holder.service.port}`;
  const logged = await holder.service.waitForLog((l) => l.event === 'server.refused' &&
                                                        l.host === host && l.status === 421);
  check(logged, 'the service did not log the Host refusal (421)');
  const own = await page.goto(`http://${host}/`);
  check(own.status() === 421, `the service's page on evil.test: ${own.status()}`);
  const info = await page.goto(`http://${host}/v1/info`);
  check(info.status() === 421, `/v1/info on evil.test: ${info.status()}`);
  report(`the page on ${origin} reached 127.0.0.1 and was refused by the Host check (421)`);
}

// ---- Local Network Access: a public page calling loopback ----

const POLICY_DIR = '/etc/chromium/policies/managed';
const POLICY_PREFIX = 'rfenc-test-lna-';

function processAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}

// Policy files left by a run that was killed before it could remove its own.
function removeStalePolicies() {
  if (!existsSync(POLICY_DIR)) {
    return;
  }
  for (const name of readdirSync(POLICY_DIR)) {
    const match = new RegExp(`^${POLICY_PREFIX}(\\d+)\\.json$`).exec(name);
    if (match && !processAlive(Number(match[1]))) {
      unlinkSync(join(POLICY_DIR, name));
    }
  }
}

// The administrator's policy, made for the case and removed after it: at the case's end, or when
// the process ends or is stopped by a signal (SIGKILL leaves it: the next run removes it).
function installPolicy(scope, policy) {
  removeStalePolicies();
  mkdirSync(POLICY_DIR, { recursive: true });
  const file = join(POLICY_DIR, `${POLICY_PREFIX}${process.pid}.json`);
  const remove = () => {
    try {
      unlinkSync(file);
    } catch {
      // removed already
    }
  };
  const onSignal = (signal) => {
    remove();
    process.exit(128 + (signal === 'SIGINT' ? 2 : 15));
  };
  process.once('exit', remove);
  process.once('SIGINT', onSignal);
  process.once('SIGTERM', onSignal);
  writeFileSync(file, JSON.stringify(policy, null, 2));
  scope.add(() => {
    remove();
    process.off('exit', remove);
    process.off('SIGINT', onSignal);
    process.off('SIGTERM', onSignal);
  });
  return file;
}

async function publicDemo(scope) {
  const holder = {};
  const desk = await scope.frontDesk(holder);
  const origin = desk.url.slice(0, -1);
  holder.service = await scope.service([origin]);
  const override = `--ip-address-space-overrides=127.0.0.1:${desk.port}=public`;
  return { holder, desk, origin, override };
}

// A public page (the demo, marked public) on the allow-list: without the administrator's policy
// the browser blocks its calls to loopback before they reach the service.
export async function publicPageBlocked(scope, report) {
  const { holder, desk, origin, override } = await publicDemo(scope);
  const browser = await scope.browser([override]);
  const page = await scope.page(await browser.newContext());
  await page.goto(desk.url);
  const blocked = await demoReady(page);
  check(blocked.outcome === 'failed',
        `the public page connected without the policy: ${blocked.text}`);
  const post = await fetchFromPage(page, `${holder.service.httpUrl}/v1/rpc`, holder.service.token);
  check(post.startsWith('refused'), `the public page's POST was answered: ${post}`);
  const reached = holder.service.log.some((l) => l.origin === origin);
  check(!reached, 'a request of the public page reached the service');
  report(`without the policy: WebSocket and POST blocked by the browser (${post}); nothing ` +
         'reached the service');
}

// The same public page with the administrator's policy for its origin in a managed policy file:
// it connects and issues a card, with each of the two policies alone.
export async function publicPageAllowedByPolicy(scope, report) {
  if (!isRoot) {
    return { skip: `the managed policy file in ${POLICY_DIR} needs root` };
  }
  const { desk, origin, override } = await publicDemo(scope);
  const rooms = { LocalNetworkAccessAllowedForUrls: '211', LoopbackNetworkAllowedForUrls: '212' };
  for (const [policy, room] of Object.entries(rooms)) {
    const inner = new Scope();
    try {
      installPolicy(inner, { [policy]: [origin] });
      const browser = await inner.browser([override]);
      const page = await inner.page(await browser.newContext());
      await page.goto(desk.url);
      const ready = await demoReady(page);
      check(ready.outcome === 'ready', `${policy}: the public page did not connect: ${ready.text}`);
      const issued = await issueOnDemo(page, room, '2027-02-01', '2027-02-03');
      check(issued.outcome === 'issued', `${policy}: not issued: ${issued.text}`);
      report(`${policy} for ${origin}: connected, card issued in ${issued.ms} ms`);
    } finally {
      await inner.end();
    }
  }
  check(!existsSync(join(POLICY_DIR, `${POLICY_PREFIX}${process.pid}.json`)),
        'the policy file was not removed');
  return {};
}
