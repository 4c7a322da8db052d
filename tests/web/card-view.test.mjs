// SPDX-License-Identifier: MIT
// The page's reading of a card (web/service/card-view.js) against the card core's, as rfcard
// view --json gives it: every block's kind, every trailer's lock and every access right, on
// cards holding each access setting, value blocks and near misses, and malformed access bytes.
// Run: node --test tests/web/card-view.test.mjs   (RFCARD=path/to/rfcard)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { test } from 'node:test';

import { accessRights, blockKind, trailerLock } from '../../web/service/card-view.js';
import { factoryCard } from '../../web/client/tests/rfencd-service.js';
import { sourceRoot } from './harness.mjs';

const rfcard = process.env.RFCARD ?? resolve(sourceRoot, 'build/default/tools/rfcard');

// Access bytes 6-8 for C1C2C3 of blocks 0-2 and the trailer, each bit stored inverted too.
function accessBytes(bits) {
  const nibble = (shift) => bits.reduce((n, b, i) => n | (((b >> shift) & 1) << i), 0);
  const [c1, c2, c3] = [nibble(2), nibble(1), nibble(0)];
  return [(~c2 & 0xf) << 4 | (~c1 & 0xf), c1 << 4 | (~c3 & 0xf), c3 << 4 | c2];
}

function valueBlock(value, address) {
  const b = Buffer.alloc(16);
  b.writeInt32LE(value, 0);
  b.writeInt32LE(~value, 4);
  b.writeInt32LE(value, 8);
  b.set([address, ~address & 0xff, address, ~address & 0xff], 12);
  return b;
}

// A card whose sector s has trailer setting (s + shift) % 8 and data settings around it, and
// blocks of every kind.
function card(shift, malformedSector) {
  const image = factoryCard();
  for (let sector = 0; sector < 16; sector += 1) {
    const t = (sector + shift) % 8;
    const bytes = accessBytes([(t + 1) % 8, (t + 3) % 8, (t + 5) % 8, t]);
    if (sector === malformedSector) {
      bytes[0] ^= 0x01;  // one inverted copy off
    }
    Buffer.from([...Buffer.from('112233445566', 'hex'), ...bytes, 0x69,
                 ...Buffer.from('665544332211', 'hex')]).copy(image, (sector * 4 + 3) * 16);
  }
  valueBlock(1000, 8).copy(image, 8 * 16);
  valueBlock(-5, 9).copy(image, 9 * 16);
  const nearMiss = valueBlock(7, 10);
  nearMiss[15] ^= 0x80;
  nearMiss.copy(image, 10 * 16);
  Buffer.from('524F4F4D203033303100000000000000', 'hex').copy(image, 4 * 16);
  Buffer.alloc(16, 0xff).copy(image, 5 * 16);
  return image;
}

function rfcardView(image) {
  const dir = mkdtempSync(join(tmpdir(), 'card-view-'));
  try {
    writeFileSync(join(dir, 'card.bin'), image);
    // rfcard exits 1 for a card with malformed access bytes; the view is printed all the same.
    let text;
    try {
      text = execFileSync(rfcard, ['view', join(dir, 'card.bin'), '--json'], { encoding: 'utf8' });
    } catch (error) {
      text = error.stdout;
    }
    return JSON.parse(text);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const RIGHT_NAMES = { keyARead: 'key_a_read', keyAWrite: 'key_a_write', accessRead: 'access_read',
                      accessWrite: 'access_write', keyBRead: 'key_b_read',
                      keyBWrite: 'key_b_write', bits: 'bits' };

test('the page reads blocks, trailers and access rights as the card core does', () => {
  const cases = [[0, null], [8, 5], [3, 12], [5, 0]];
  for (const [shift, malformed] of cases) {
    const image = card(shift, malformed);
    const view = rfcardView(image);
    assert.equal(view.sectors.length, 16, JSON.stringify(view).slice(0, 300));
    for (const sector of view.sectors) {
      const at = `card ${shift}, sector ${sector.sector}`;
      for (const { block, kind } of sector.blocks) {
        const hex = image.subarray(block * 16, block * 16 + 16).toString('hex').toUpperCase();
        assert.equal(blockKind(block, hex), kind, `${at}, block ${block}`);
      }
      const trailerHex = image.subarray((sector.sector * 4 + 3) * 16, (sector.sector * 4 + 4) * 16)
        .toString('hex').toUpperCase();
      const lock = trailerLock(trailerHex);
      assert.equal(lock === 'factory' ? 'open' : lock, sector.trailer, at);
      assert.equal(lock === 'factory', trailerHex.slice(12, 18) === 'FF0780', at);
      const rights = accessRights(trailerHex);
      if (sector.trailer === 'malformed') {
        assert.equal(rights, null, at);
        continue;
      }
      for (const [i, block] of rights.blocks.entries()) {
        assert.deepEqual(block, sector.access.blocks[String(i)], `${at}, block ${i}`);
      }
      for (const [name, value] of Object.entries(rights.trailer)) {
        assert.equal(value, sector.access.trailer[RIGHT_NAMES[name]], `${at}, ${name}`);
      }
    }
  }
});

test('a block not read is drawn as such, whatever its place', () => {
  assert.equal(blockKind(0, null), 'unread');
  assert.equal(blockKind(7, null), 'unread');
  assert.equal(blockKind(7, '************FF078069************'), 'trailer');
  assert.equal(trailerLock('************FF078069************'), 'factory');
});
