// SPDX-License-Identifier: MIT
// The client against a real rfencd on the emulators (paced), on an ephemeral loopback port.
// Run: node --experimental-websocket --test web/client/tests/   (RFENCD=path/to/rfencd)
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import {
  BusyError, ConnectionError, ERROR_CODES, InvalidParamsError, KeyRefusedError,
  MethodNotFoundError, NoEncoderError, NotAllowedError, NotOfferedError, ReplyTimeoutError,
  RfencClient, TimedOutError, UnauthorizedError,
} from '../rfenc-client.js';
import { startService } from './rfencd-service.js';

const here = dirname(fileURLToPath(import.meta.url));

function nextEvent(client, name, matches = () => true, timeoutMs = 5000) {
  return new Promise((resolveEvent, reject) => {
    const timer = setTimeout(() => {
      stop();
      reject(new Error(`no ${name} within ${timeoutMs} ms`));
    }, timeoutMs);
    const stop = client.on(name, (value) => {
      if (matches(value)) {
        clearTimeout(timer);
        stop();
        resolveEvent(value);
      }
    });
  });
}

describe('rfenc-client against rfencd', () => {
  let service;
  const clients = [];
  const connect = async (options = {}) => {
    const client = new RfencClient({ url: service.wsUrl, token: service.token, ...options });
    clients.push(client);
    await client.connect();
    return client;
  };

  before(async () => {
    service = await startService();
  });
  after(async () => {
    clients.forEach((c) => c.close());
    await service?.stop();
  });

  test('connects with the token and calls the service', async () => {
    const client = await connect();
    assert.equal(client.state, 'open');
    assert.equal(typeof client.connection, 'number');
    const info = await client.info();
    assert.deepEqual(info.encoders, ['desk', 'serial']);
    assert.deepEqual(info.keys.sort(), ['hotel_a', 'hotel_b']);
    const card = await client.detect({ encoder: 'desk' });
    assert.equal(card.serial, 'A1B2C3D4');
  });

  test('a wrong token is refused with error 15, and not tried again', async () => {
    const client = new RfencClient({ url: service.wsUrl, token: '00'.repeat(32),
                                     reconnect: { minMs: 10, maxMs: 10 } });
    clients.push(client);
    const refused = await client.connect().catch((e) => e);
    assert.ok(refused instanceof UnauthorizedError, refused);
    assert.equal(refused.code, 15);
    assert.equal(client.state, 'closed');
    await assert.rejects(client.info(), ConnectionError);
  });

  test('connect() twice at once opens one connection', async () => {
    const connections = () => service.log.filter((l) => l.event === 'server.connected').length;
    await new Promise((r) => setTimeout(r, 100));  // the log of the cases before has come
    const before = connections();
    const client = new RfencClient({ url: service.wsUrl, token: service.token });
    clients.push(client);
    const [first, second] = await Promise.all([client.connect(), client.connect()]);
    assert.equal(first.connection, second.connection);
    assert.equal((await client.connect()).connection, first.connection);
    assert.ok(await service.waitForLog((l) => l.event === 'server.connected' &&
                                              l.connection === first.connection));
    await new Promise((r) => setTimeout(r, 100));
    assert.equal(connections(), before + 1);
  });

  test('a token given by a function is asked for at connection', async () => {
    const client = await connect({ token: async () => service.token });
    assert.equal((await client.status()).connection, client.connection);
  });

  test('errors come typed, with the service\'s code, reason and data', async () => {
    const client = await connect({ encoder: 'desk' });
    const cases = [
      ['a block out of range', 'card.read', { block: 99 }, InvalidParamsError, -32602],
      ['no such method', 'card.fly', {}, MethodNotFoundError, -32601],
      ['no such encoder', 'card.read', { encoder: 'lobby', block: 4 }, NoEncoderError, 14],
      ['lock codes on the serial encoder', 'lock.code', { encoder: 'serial', code: '000301' },
       NotOfferedError, 8],
      ['an inline key, not allowed', 'card.read', { block: 4, key: '0123456789AB' },
       NotAllowedError, 13],
      ['a named key the card does not take', 'card.read', { block: 4, key: 'hotel_a',
                                                            keyType: 'A' }, KeyRefusedError, 4],
    ];
    for (const [what, method, params, Type, code] of cases) {
      const error = await client.call(method, params).then(() => null, (e) => e);
      assert.ok(error instanceof Type, `${what}: ${error}`);
      assert.equal(error.code, code, what);
      assert.equal(error.reason, ERROR_CODES.find((r) => r.code === code).reason, what);
      assert.equal(error.method, method, what);
      assert.equal(typeof error.data, 'object', what);
    }
  });

  test('the error table is the one docs/service.md gives', () => {
    const doc = readFileSync(resolve(here, '../../../docs/service.md'), 'utf8');
    const section = doc.slice(doc.indexOf('## Error codes'), doc.indexOf('## Methods'));
    const rows = [...section.matchAll(/^\| (-?\d+) \| `([a-z_]+)` \|/gm)]
      .map(([, code, reason]) => [Number(code), reason]);
    assert.ok(rows.length >= 20, 'the table was found');
    assert.deepEqual(ERROR_CODES.map((r) => [r.code, r.reason]), rows);
  });

  test('a call waits for its answer no longer than its time-out, and a late answer is let go',
       async () => {
         const client = await connect({ encoder: 'serial' });
         // A whole card on the paced serial encoder takes most of a second.
         const late = await client.dump({ transportKey: true }, { timeoutMs: 30 }).catch((e) => e);
         assert.ok(late instanceof ReplyTimeoutError, late);
         assert.equal(late.data.mayHaveRun, true);
         // The service's own deadline: queued behind a whole-card run, it never starts.
         const running = client.dump({ transportKey: true });
         const waited = await client.detect({}, { deadlineMs: 20 }).catch((e) => e);
         assert.ok(waited instanceof TimedOutError, waited);
         assert.equal(waited.code, 11);
         assert.equal((await running).blocks.length, 64);
         assert.equal((await client.detect()).serial, 'A1B2C3D4');
       });

  test('events: the card in the field, and another connection\'s lease', async () => {
    const watcher = await connect();
    const placed = nextEvent(watcher, 'card.placed', (e) => e.encoder === 'desk');
    await watcher.subscribe(['card.placed', 'lease.changed']);
    assert.equal((await placed).serial, 'A1B2C3D4');
    const clerk = await connect({ encoder: 'desk' });
    const acquired = nextEvent(watcher, 'lease.changed', (e) => e.reason === 'acquired');
    const released = nextEvent(watcher, 'lease.changed', (e) => e.reason === 'released');
    await clerk.withLease(async () => {
      assert.equal((await acquired).connection, clerk.connection);
    }, { ms: 5000 });
    assert.equal((await released).connection, null);
  });

  test('withLease: others are told busy during the job, and the lease is given back after it, '
       + 'also when the job throws', async () => {
    const clerk = await connect({ encoder: 'desk' });
    const other = await connect({ encoder: 'desk' });
    const failed = await clerk.withLease(async (lease) => {
      assert.equal(lease.held, true);
      const busy = await other.detect().catch((e) => e);
      assert.ok(busy instanceof BusyError, busy);
      assert.equal(busy.data.leased, true);
      assert.equal((await clerk.detect()).serial, 'A1B2C3D4');
      throw new Error('the job failed');
    }).catch((e) => e);
    assert.equal(failed.message, 'the job failed');
    assert.equal((await other.detect()).serial, 'A1B2C3D4');
  });

  test('withLease with waitMs waits for the other connection\'s lease to end', async () => {
    const first = await connect({ encoder: 'desk' });
    const second = await connect({ encoder: 'desk' });
    const order = [];
    let started;
    const holding = new Promise((r) => { started = r; });
    const one = first.withLease(async () => {
      started();
      order.push('first');
      await new Promise((r) => setTimeout(r, 300));
      order.push('first done');
    });
    await holding;
    const busy = await second.withLease(async () => {}).catch((e) => e);
    assert.ok(busy instanceof BusyError, 'without waitMs: busy at once');
    await second.withLease(async () => order.push('second'), { waitMs: 5000 });
    await one;
    assert.deepEqual(order, ['first', 'first done', 'second']);
  });

  test('the request log names keys and data only by what they are', async () => {
    const client = await connect({ encoder: 'desk' });
    const entries = [];
    client.on('request', (e) => entries.push(e));
    await client.read({ block: 4, key: '0123456789AB' }).catch(() => {});
    await client.write({ block: 7, data: '0123456789ABFF078069BA9876543210' }).catch(() => {});
    await client.issue({ template: { description: 'room 1', blocks: { 4: '00'.repeat(16) },
                                     keys: { mine: '0123456789AB' } } }).catch(() => {});
    const text = JSON.stringify(entries);
    assert.equal(entries.length, 3);
    assert.ok(!/0123456789AB/i.test(text), text);
    assert.ok(!text.includes(service.token));
    assert.equal(entries[0].params.key, '(key)');
    assert.equal(entries[1].params.data, '(16 bytes)');
    assert.deepEqual(entries[2].params.template.blocks, [4]);
    assert.equal(entries[0].error.reason, 'not_allowed');
  });

  test('close() rejects the calls still waiting for their answer', async () => {
    const client = await connect({ encoder: 'serial' });
    const pending = client.dump({ transportKey: true });
    await new Promise((r) => setTimeout(r, 50));  // sent; the run takes most of a second
    client.close();
    const error = await pending.catch((e) => e);
    assert.ok(error instanceof ConnectionError, error);
    assert.equal(error.data.mayHaveRun, true);
    assert.equal(client.state, 'closed');
  });
});

describe('rfenc-client when the service goes away', () => {
  test('reconnects with back-off, subscribes again, and sends calls made meanwhile', async () => {
    let service = await startService();
    const { dir, port, keys } = service;
    const client = new RfencClient({ url: service.wsUrl, token: service.token, encoder: 'desk',
                                     reconnect: { minMs: 50, maxMs: 400 } });
    try {
      await client.connect();
      await client.subscribe(['card.placed']);
      const states = [];
      client.on('state', (s) => states.push(s));
      const lost = nextEvent(client, 'reconnecting');
      await service.stop({ keepDir: true });
      await lost;
      assert.equal(client.state, 'reconnecting');
      // A connect() of the application's own that fails meanwhile leaves the retries going.
      assert.ok(await client.connect().catch((e) => e) instanceof ConnectionError);
      assert.equal(client.state, 'reconnecting');
      const waiting = client.detect({}, { timeoutMs: 15000 });
      const greeted = nextEvent(client, 'card.placed', (e) => e.encoder === 'desk', 15000);
      service = await startService({ dir, port, keys });
      assert.equal((await waiting).serial, 'A1B2C3D4');
      assert.equal((await greeted).encoder, 'desk');
      assert.deepEqual([states[0], states.at(-1)], ['reconnecting', 'open']);
    } finally {
      client.close();
      await service.stop({ keepDir: true });
      (await import('node:fs')).rmSync(dir, { recursive: true, force: true });
    }
  });
});
