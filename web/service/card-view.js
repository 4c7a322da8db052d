// SPDX-License-Identifier: MIT
// The picture of a card: 16 sectors of 4 blocks, each block coloured by what it holds and each
// trailer by what its access bits leave open. The reading of blocks and access bits is the card
// core's (tools/cardkit/card/block_kinds.h, access_bits.h), written again for the browser.

export const SECTORS = 16;
export const BLOCKS_PER_SECTOR = 4;

const NEVER = 'never';

// Rights of a data block per access setting, indexed by 4*C1 + 2*C2 + C3:
// read, write, increment, decrement (with transfer and restore).
const DATA_ACCESS = [
  ['A|B', 'A|B', 'A|B', 'A|B'],
  ['A|B', NEVER, NEVER, 'A|B'],
  ['A|B', NEVER, NEVER, NEVER],
  ['B', 'B', NEVER, NEVER],
  ['A|B', 'B', NEVER, NEVER],
  ['B', NEVER, NEVER, NEVER],
  ['A|B', 'B', 'B', 'A|B'],
  [NEVER, NEVER, NEVER, NEVER],
];

// Rights on the trailer: key A read, key A write, access read, access write, key B read,
// key B write.
const TRAILER_ACCESS = [
  [NEVER, 'A', 'A', NEVER, 'A', 'A'],
  [NEVER, 'A', 'A', 'A', 'A', 'A'],
  [NEVER, NEVER, 'A', NEVER, 'A', NEVER],
  [NEVER, 'B', 'A|B', 'B', NEVER, 'B'],
  [NEVER, 'B', 'A|B', NEVER, NEVER, 'B'],
  [NEVER, NEVER, 'A|B', 'B', NEVER, NEVER],
  [NEVER, NEVER, 'A|B', NEVER, NEVER, NEVER],
  [NEVER, NEVER, 'A|B', NEVER, NEVER, NEVER],
];

export const KIND_TEXT = {
  maker: 'manufacturer block (serial number)',
  empty: 'empty (all zero)',
  data: 'data',
  value: 'value block',
  unread: 'not read (no key given opens the sector)',
};

export const LOCK_TEXT = {
  factory: 'trailer, factory access: key A may change everything',
  open: 'trailer: key A may still change the keys or access',
  key_b_only: 'trailer: only key B may change the access',
  frozen: 'trailer: no key may change the access any more',
  malformed: 'trailer: malformed access bits (the card refuses the sector)',
};

// What a trailer's cell says in the picture.
const LOCK_LABEL = {
  factory: 'trailer, factory',
  open: 'trailer, open',
  key_b_only: 'trailer, key B',
  frozen: 'trailer, frozen',
  malformed: 'trailer, malformed',
};

export function isTrailer(block) {
  return block % BLOCKS_PER_SECTOR === BLOCKS_PER_SECTOR - 1;
}

function bytesOf(hex) {
  const bytes = [];
  for (let i = 0; i + 1 < hex.length; i += 2) {
    bytes.push(parseInt(hex.slice(i, i + 2), 16));
  }
  return bytes;
}

function word(bytes, at) {
  return (bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24) >>> 0;
}

/** The value of a value block (a 32-bit value stored three times, once inverted, and its
 * address byte four times), or null. */
export function valueOf(hex) {
  const b = bytesOf(hex);
  const value = word(b, 0);
  const stored = word(b, 4) === (~value >>> 0) && word(b, 8) === value &&
                 b[13] === (~b[12] & 0xff) && b[14] === b[12] && b[15] === (~b[12] & 0xff);
  return stored ? { value: value | 0, address: b[12] } : null;
}

/** What a block holds: 'maker', 'trailer', 'empty', 'value', 'data', or 'unread' (null data). */
export function blockKind(block, hex) {
  if (hex === null || hex === undefined) {
    return 'unread';
  }
  if (block === 0) {
    return 'maker';
  }
  if (isTrailer(block)) {
    return 'trailer';
  }
  if (/^0+$/.test(hex)) {
    return 'empty';
  }
  return valueOf(hex) ? 'value' : 'data';
}

/** The access bits of a trailer (its hex, keys masked or not): per block of the sector C1 C2 C3
 * as 4*C1 + 2*C2 + C3, or null when an inverted copy does not match. */
export function accessBits(trailerHex) {
  const [b6, b7, b8] = bytesOf(trailerHex.slice(12, 18));
  const c1 = b7 >> 4, notC1 = b6 & 0x0f;
  const c2 = b8 & 0x0f, notC2 = b6 >> 4;
  const c3 = b8 >> 4, notC3 = b7 & 0x0f;
  const bits = [];
  for (let i = 0; i < BLOCKS_PER_SECTOR; i += 1) {
    const bit = (n) => (n >> i) & 1;
    if (bit(c1) === bit(notC1) || bit(c2) === bit(notC2) || bit(c3) === bit(notC3)) {
      return null;
    }
    bits.push(bit(c1) << 2 | bit(c2) << 1 | bit(c3));
  }
  return bits;
}

/** What a trailer leaves open: 'factory', 'open', 'key_b_only', 'frozen' or 'malformed'. */
export function trailerLock(trailerHex) {
  const bits = accessBits(trailerHex);
  if (!bits) {
    return 'malformed';
  }
  if (trailerHex.slice(12, 18).toUpperCase() === 'FF0780') {
    return 'factory';
  }
  const accessWrite = TRAILER_ACCESS[bits[3]][3];
  if (accessWrite === NEVER) {
    return 'frozen';
  }
  return accessWrite.includes('A') ? 'open' : 'key_b_only';
}

const bitsText = (bits) => bits.toString(2).padStart(3, '0');

/** Who may do what in a sector, from its trailer; null when the access bits are malformed. */
export function accessRights(trailerHex) {
  const bits = accessBits(trailerHex);
  if (!bits) {
    return null;
  }
  const blocks = bits.slice(0, 3).map((b) => {
    const [read, write, increment, decrement] = DATA_ACCESS[b];
    return { bits: bitsText(b), read, write, increment, decrement };
  });
  const [keyARead, keyAWrite, accessRead, accessWrite, keyBRead, keyBWrite] =
    TRAILER_ACCESS[bits[3]];
  return { blocks, trailer: { bits: bitsText(bits[3]), keyARead, keyAWrite, accessRead,
                              accessWrite, keyBRead, keyBWrite } };
}

/** The rights of each block of a sector, as lines of text. */
export function accessLines(trailerHex) {
  const rights = accessRights(trailerHex);
  if (!rights) {
    return ['access bits malformed: an inverted copy does not match'];
  }
  const lines = rights.blocks.map((b, i) => `block ${i} (bits ${b.bits}): read ${b.read}, ` +
    `write ${b.write}, increment ${b.increment}, decrement ${b.decrement}`);
  const t = rights.trailer;
  lines.push(`trailer (bits ${t.bits}): key A read ${t.keyARead}, write ${t.keyAWrite}; ` +
             `access read ${t.accessRead}, write ${t.accessWrite}; key B read ${t.keyBRead}, ` +
             `write ${t.keyBWrite}`);
  if (t.keyBRead !== NEVER) {
    lines.push('key B can be read, so it is data: the card refuses it for authentication');
  }
  return lines;
}

/** The text shown for a chosen block: its kind, its hex, and a trailer's rights. */
export function describeBlock(block, hex) {
  const kind = blockKind(block, hex);
  const sector = Math.floor(block / BLOCKS_PER_SECTOR);
  const head = `block ${block} (sector ${sector}, block ${block % BLOCKS_PER_SECTOR})`;
  if (kind === 'unread') {
    return `${head}: ${KIND_TEXT.unread}`;
  }
  const spaced = hex.match(/.{2}/g).join(' ');
  if (kind === 'trailer') {
    return [`${head}: ${LOCK_TEXT[trailerLock(hex)]}`, spaced,
             'key A and key B are not shown', `user byte ${hex.slice(18, 20)}`,
             ...accessLines(hex)].join('\n');
  }
  const lines = [`${head}: ${KIND_TEXT[kind]}`, spaced];
  if (kind === 'value') {
    const { value, address } = valueOf(hex);
    lines.push(`value ${value}, address ${address}`);
  }
  return lines.join('\n');
}

function element(document, tag, className, text) {
  const node = document.createElement(tag);
  if (className) {
    node.className = className;
  }
  if (text !== undefined) {
    node.textContent = text;
  }
  return node;
}

/**
 * Draws the card into `grid`: a row per sector, a cell per block (data-block, data-kind,
 * data-lock). `blocks` is card.dump's list of 64 (hex, or null when not read).
 */
export function renderCard(grid, blocks, { showHex = false, openedWith = {}, onSelect } = {}) {
  const document = grid.ownerDocument;
  grid.replaceChildren();
  for (let sector = 0; sector < SECTORS; sector += 1) {
    const row = element(document, 'div', 'sector');
    row.dataset.sector = String(sector);
    const label = element(document, 'div', 'sector-label', `S${sector}`);
    label.title = openedWith[String(sector)] ? `opened with ${openedWith[String(sector)]}`
                                             : 'not opened';
    row.append(label);
    for (let i = 0; i < BLOCKS_PER_SECTOR; i += 1) {
      const block = sector * BLOCKS_PER_SECTOR + i;
      const hex = blocks[block] ?? null;
      const kind = blockKind(block, hex);
      const lock = kind === 'trailer' ? trailerLock(hex) : null;
      const cell = element(document, 'button', `block kind-${kind}${lock ? ` lock-${lock}` : ''}`);
      cell.type = 'button';
      cell.dataset.block = String(block);
      cell.dataset.kind = kind;
      if (lock) {
        cell.dataset.lock = lock;
      }
      cell.title = lock ? LOCK_TEXT[lock] : KIND_TEXT[kind];
      cell.append(element(document, 'span', 'block-number', String(block)));
      cell.append(element(document, 'span', 'block-text',
                          showHex && hex ? hex : (lock ? LOCK_LABEL[lock] : kind)));
      cell.addEventListener('click', () => onSelect?.(block, hex));
      row.append(cell);
    }
    grid.append(row);
  }
}

/** The legend of the colours. */
export function renderLegend(legend) {
  const document = legend.ownerDocument;
  legend.replaceChildren(element(document, 'h3', '', 'Colours'));
  const list = element(document, 'ul');
  const entries = [
    ...Object.entries(KIND_TEXT).map(([kind, text]) => [`kind-${kind}`, text]),
    ...Object.entries(LOCK_TEXT).map(([lock, text]) => [`kind-trailer lock-${lock}`, text]),
  ];
  for (const [className, text] of entries) {
    const item = element(document, 'li');
    item.append(element(document, 'span', `swatch ${className}`), document.createTextNode(text));
    list.append(item);
  }
  legend.append(list);
}
