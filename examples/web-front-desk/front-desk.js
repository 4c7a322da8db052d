// SPDX-License-Identifier: MIT
// A front desk's page issuing a room's key card through rfencd, the encoder service on this PC.
import { RfencClient, BusyError, ConnectionError, KeyRefusedError, NoCardError }
  from './rfenc-client.js';

// The PMS gives its page the service's address, the token, the names of the hotel's keys (never
// the keys: they stay in the service's key file) and each room's lock code.
const desk = await (await fetch('desk.json')).json();
const client = new RfencClient({ url: desk.service, token: desk.token, encoder: desk.encoder });
const $ = (id) => document.getElementById(id);

const bcd = (digits) => digits.replace(/\D/g, '');   // "2027-01-15" -> "20270115"
const yymmdd = (date) => bcd(date).slice(2);          // -> "270115"
const ascii = (text) => [...text].map((c) => c.charCodeAt(0).toString(16).padStart(2, '0'))
  .join('');
const block = (hex) => hex.toUpperCase().padEnd(32, '0');

// What the card holds: block 4 the lock's bytes, the room and the stay (as BCD digits), block 5
// the room as text; sector 1 keyed with the hotel's keys.
export function roomTemplate(room, arrival, departure, lockBytes) {
  const number = room.padStart(4, '0');
  return {
    description: `room ${number}, ${arrival} to ${departure}`,
    blocks: {
      4: block(lockBytes + number + yymmdd(arrival) + yymmdd(departure)),
      5: block(ascii(`ROOM ${number}`)),
    },
    trailers: { 1: { key_a: desk.keyA, key_b: desk.keyB } },
  };
}

async function issueKeyCard(room, arrival, departure) {
  // The lease keeps other desks' requests from landing between the two steps; a desk that finds
  // the encoder leased waits a little for it.
  return client.withLease(async () => {
    const { lockBytes } = await client.lockCode({ code: desk.rooms[room] });
    return client.issue({
      template: roomTemplate(room, arrival, departure, lockBytes),
      keys: [desk.keyA, desk.keyB],   // a card issued before
      transportKey: true,             // a new card
    });
  }, { ms: 15000, waitMs: 10000 });
}

function show(outcome, text) {
  $('result').dataset.outcome = outcome;
  $('result').textContent = text;
}

function explain(error) {
  if (error instanceof NoCardError) return ['failed', 'Put a card on the encoder, then try again.'];
  if (error instanceof BusyError) return ['busy', 'The encoder is busy at another desk.'];
  if (error instanceof KeyRefusedError) return ['failed', 'This card belongs to another system.'];
  if (error instanceof ConnectionError) return ['failed', 'The encoder service is not reachable.'];
  return ['failed', `The card was not issued: ${error.message}`];
}

$('issue-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  const room = $('room').value.trim();
  const [arrival, departure] = [$('arrival').value, $('departure').value];
  if (!desk.rooms[room]) {
    show('failed', `This hotel has no room ${room}.`);
    return;
  }
  if (departure <= arrival) {
    show('failed', 'The departure must come after the arrival.');
    return;
  }
  $('issue').disabled = true;
  show('working', `Issuing the key card for room ${room}…`);
  const started = performance.now();
  try {
    const card = await issueKeyCard(room, arrival, departure);
    const ms = Math.round(performance.now() - started);
    show('issued', `Key card for room ${room} issued on card ${card.serial}, valid ${arrival} ` +
                   `to ${departure} (${ms} ms).`);
    $('result').dataset.ms = String(ms);
  } catch (error) {
    show(...explain(error));
  } finally {
    $('issue').disabled = false;
  }
});

client.on('state', (state) => {
  $('issue').disabled = state !== 'open';
  if (state === 'reconnecting') show('lost', 'Lost the encoder service: reconnecting…');
  if (state === 'open' && $('result').dataset.outcome === 'lost') show('ready', 'Ready.');
});
client.connect().then(() => show('ready', 'Ready.'), (error) => show(...explain(error)));
