// SPDX-License-Identifier: MIT
// The service's own page: asks for the token once per tab (sessionStorage, never the URL),
// shows the encoders and the card in the field, draws the card, and logs the last requests.
import { RfencClient, UnauthorizedError, redact } from './rfenc-client.js';
import { describeBlock, renderCard, renderLegend } from './card-view.js';

const TOKEN_KEY = 'rfencd.token';
const LOG_LENGTH = 50;
const STATUS_EVERY_MS = 3000;

const $ = (id) => document.getElementById(id);
let client = null;
let statusTimer = null;
let lastDump = null;
const encoderRows = new Map();

function cell(text) {
  const td = document.createElement('td');
  td.textContent = text;
  return td;
}

function log(kind, text, failed = false) {
  const item = document.createElement('li');
  item.className = `log-${kind}${failed ? ' failed' : ''}`;
  const time = document.createElement('time');
  time.textContent = new Date().toLocaleTimeString();
  item.append(time, document.createTextNode(` ${text}`));
  const list = $('log');
  list.prepend(item);
  while (list.children.length > LOG_LENGTH) {
    list.lastElementChild.remove();
  }
}

function showConnection(state) {
  const texts = { idle: 'not connected', connecting: 'connecting…', open: 'connected',
                  reconnecting: 'connection lost: trying again…', closed: 'not connected' };
  const node = $('connection');
  node.textContent = client?.connection && state === 'open'
    ? `connected (connection ${client.connection})` : texts[state];
  node.className = `connection state-${state}`;
}

function drawEncoders(status, list) {
  const body = document.querySelector('#encoders tbody');
  const select = $('card-encoder');
  for (const encoder of list.encoders) {
    const state = status.encoders.find((e) => e.name === encoder.name) ?? {};
    let row = encoderRows.get(encoder.name);
    if (!row) {
      row = document.createElement('tr');
      row.dataset.encoder = encoder.name;
      encoderRows.set(encoder.name, row);
      body.append(row);
      const option = document.createElement('option');
      option.value = encoder.name;
      option.textContent = encoder.name;
      select.append(option);
    }
    const lease = state.lease
      ? `connection ${state.lease.connection}, ${Math.ceil(state.lease.remainingMs / 1000)} s left`
      : 'none';
    const encoderState = state.state ?? encoder.state;
    row.replaceChildren(
      cell(encoder.name), cell(encoder.library),
      cell(encoder.link === 'serial' ? `serial, ${encoder.port}` : 'USB'),
      cell(`${encoderState}${state.reason ? ` (${state.reason})` : ''}` +
           `${encoder.emulated ? ', emulated' : ''}`),
      cell(`${state.queued ?? 0}${state.busy ? ', running' : ''}`), cell(lease),
      cell(state.card ? `card ${state.card}` : 'no card'));
    row.className = `encoder-${encoderState} ${state.card ? 'card-present' : 'card-absent'}`;
  }
}

async function refreshStatus() {
  try {
    const [status, list] = await Promise.all([client.status(), client.encoders()]);
    drawEncoders(status, list);
  } catch {
    // The connection's own state says what went wrong.
  }
}

function drawCard() {
  if (!lastDump) {
    return;
  }
  renderCard($('card-grid'), lastDump.blocks, {
    showHex: $('card-hex').checked,
    openedWith: lastDump.openedWith ?? {},
    onSelect: (block, hex) => {
      $('block-detail').textContent = describeBlock(block, hex);
      for (const node of document.querySelectorAll('.block.selected')) {
        node.classList.remove('selected');
      }
      document.querySelector(`.block[data-block="${block}"]`)?.classList.add('selected');
    },
  });
}

async function readCard(event) {
  event.preventDefault();
  const encoder = $('card-encoder').value;
  const summary = $('card-summary');
  summary.textContent = `Reading the card on ${encoder}…`;
  let dump;
  try {
    // Every key the service names, and the factory key if asked: the page never sees a key.
    const { keys } = await client.info();
    const params = { encoder, transportKey: $('card-transport').checked };
    if (keys.length > 0) {
      params.keys = keys.slice(0, 16);  // none: the key file's sector keys, if any
    }
    dump = await client.dump(params);
  } catch (error) {
    if (error.reason !== 'partial') {
      summary.textContent = `The card could not be read: ${error.message}`;
      return;
    }
    dump = error.data;  // some sectors read, the others drawn as not read
  }
  lastDump = dump;
  const read = dump.blocks.filter((b) => b !== null).length;
  summary.textContent = `Card ${dump.serial} on ${encoder}: ${read} of 64 blocks read` +
    (dump.missing.length ? ` (${dump.missing.length} not opened by the keys given)` : '');
  $('card-grid').dataset.serial = dump.serial;
  drawCard();
}

function askForToken(message = '') {
  $('main').hidden = true;
  $('login').hidden = false;
  $('login-message').textContent = message;
  $('token').focus();
}

async function start(token) {
  client?.close();
  client = new RfencClient({ url: `ws://${location.host}/v1/ws`, token });
  client.on('state', showConnection);
  client.on('request', (entry) => {
    if (entry.method === 'service.status' || entry.method === 'encoders.list') {
      return;  // the page's own polls
    }
    const params = JSON.stringify(redact(entry.params));
    const outcome = entry.ok ? 'done' : `${entry.error.reason} (${entry.error.code ?? '-'})`;
    log('request', `${entry.method} ${params}: ${outcome}, ${entry.ms} ms`, !entry.ok);
  });
  client.on('event', ({ method, params }) => {
    log('event', `${method} ${JSON.stringify(params)}`);
    refreshStatus();
  });
  client.on('close', ({ code }) => {
    if (code === 1008) {
      sessionStorage.removeItem(TOKEN_KEY);
      askForToken('The service refused the token.');
    }
  });
  try {
    const hello = await client.connect();
    sessionStorage.setItem(TOKEN_KEY, token);
    $('version').textContent = hello.version;
  } catch (error) {
    if (error instanceof UnauthorizedError) {
      sessionStorage.removeItem(TOKEN_KEY);
      askForToken('The service refused this token.');
    } else {
      askForToken(`The service cannot be reached: ${error.message}`);
    }
    return;
  }
  showConnection('open');
  $('login').hidden = true;
  $('main').hidden = false;
  await client.subscribe();
  await refreshStatus();
  clearInterval(statusTimer);
  statusTimer = setInterval(refreshStatus, STATUS_EVERY_MS);
}

document.addEventListener('DOMContentLoaded', () => {
  renderLegend($('card-legend'));
  $('login-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const token = $('token').value.trim();
    $('token').value = '';
    start(token);
  });
  $('card-form').addEventListener('submit', readCard);
  $('card-hex').addEventListener('change', drawCard);
  const token = sessionStorage.getItem(TOKEN_KEY);
  if (token) {
    start(token);
  } else {
    askForToken();
  }
});
