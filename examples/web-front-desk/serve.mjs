#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// The demo's stand-in for a PMS: serves the front-desk page and the client module on loopback,
// and gives the page what a PMS keeps in its settings (desk.json: the service's address, its
// token, the encoder, the names of the hotel's keys, and each room's lock code).
//
//   node examples/web-front-desk/serve.mjs --port 8080 --token-file ~/.config/rfencd/token
//   rfencd allow http://127.0.0.1:8080      (once), then open http://127.0.0.1:8080/
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));

/** The demo hotel: rooms 101-112, 201-212 and 301-312, each with the code of its lock (set when
 * the lock was fitted; here 00, the floor, the room on the floor, as BCD digits). */
export function demoRooms() {
  const rooms = {};
  for (let floor = 1; floor <= 3; floor += 1) {
    for (let room = 1; room <= 12; room += 1) {
      const on = String(room).padStart(2, '0');
      rooms[`${floor}${on}`] = `000${floor}${on}`;
    }
  }
  return rooms;
}

// The only files served, by path: nothing else of the folder, nothing outside it.
const FILES = {
  '/': [join(here, 'index.html'), 'text/html; charset=utf-8'],
  '/front-desk.js': [join(here, 'front-desk.js'), 'text/javascript; charset=utf-8'],
  '/front-desk.css': [join(here, 'front-desk.css'), 'text/css; charset=utf-8'],
  '/rfenc-client.js': [join(here, '../../web/client/rfenc-client.js'),
                       'text/javascript; charset=utf-8'],
};

/** Serves the demo; resolves with {port, url, close()}. `service` and `tokenFile` may be
 * functions, asked at each request (a test starts the service after the page's server). */
export function startFrontDesk({ port = 0, host = '127.0.0.1',
                                 service = 'ws://127.0.0.1:7519/v1/ws', tokenFile, encoder,
                                 keyA = 'hotel_a', keyB = 'hotel_b', rooms = demoRooms() }) {
  const server = createServer(async (request, response) => {
    const path = new URL(request.url, 'http://desk').pathname;
    try {
      if (request.method !== 'GET') {
        response.writeHead(405, { Allow: 'GET' }).end();
      } else if (path === '/desk.json') {
        const value = (setting) => (typeof setting === 'function' ? setting() : setting);
        const token = (await readFile(value(tokenFile), 'utf8')).trim();
        response.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' })
          .end(JSON.stringify({ service: value(service), token, encoder, keyA, keyB, rooms }));
      } else if (FILES[path]) {
        const [file, type] = FILES[path];
        response.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-cache' })
          .end(await readFile(file));
      } else {
        response.writeHead(404).end();
      }
    } catch (error) {
      response.writeHead(500, { 'Content-Type': 'text/plain' }).end(error.message);
    }
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      const { port: bound } = server.address();
      const close = () => new Promise((r) => {
        server.closeAllConnections();
        server.close(r);
      });
      resolve({ port: bound, url: `http://${host}:${bound}/`, close });
    });
  });
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const { values } = parseArgs({ options: {
    port: { type: 'string', default: '8080' },
    service: { type: 'string', default: 'ws://127.0.0.1:7519/v1/ws' },
    'token-file': { type: 'string' },
    encoder: { type: 'string' },
    'key-a': { type: 'string', default: 'hotel_a' },
    'key-b': { type: 'string', default: 'hotel_b' },
    rooms: { type: 'string' },
  } });
  if (!values['token-file']) {
    console.error('serve.mjs: --token-file FILE is needed (rfencd token prints where it is)');
    process.exit(1);
  }
  const desk = await startFrontDesk({ port: Number(values.port), service: values.service,
                                      tokenFile: values['token-file'], encoder: values.encoder,
                                      keyA: values['key-a'], keyB: values['key-b'],
                                      rooms: values.rooms
                                        ? JSON.parse(await readFile(values.rooms, 'utf8'))
                                        : demoRooms() });
  console.log(`front desk on ${desk.url} (allow it once: rfencd allow ${desk.url.slice(0, -1)})`);
}
