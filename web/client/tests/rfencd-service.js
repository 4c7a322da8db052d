// SPDX-License-Identifier: MIT
// A real rfencd for tests: its own folder (configuration, key file, token, card images), the
// built-in emulators, an ephemeral port on loopback. Shared by the client's tests and the
// browser tests (tests/web).
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

/** The rfencd program: $RFENCD, else the default build's. */
export function rfencdProgram() {
  return process.env.RFENCD ?? resolve(here, '../../../build/default/tools/rfencd');
}

// The services a test started end with it: at its exit, and when it is stopped by a signal
// (which would otherwise end it without its exit handlers).
const running = new Set();
process.on('exit', () => {
  for (const child of running) {
    child.kill('SIGKILL');
  }
});
for (const [signal, number] of [['SIGINT', 2], ['SIGTERM', 15]]) {
  process.once(signal, () => process.exit(128 + number));
}

/** A random key as 12 hex digits; the tests' key file holds two. */
function newKey() {
  return randomBytes(6).toString('hex').toUpperCase();
}

/** The two emulated encoders: the USB encoder ("desk", which converts lock codes) and the
 * serial encoder ("serial"), each with its card image in the service's folder. */
export function emulatedEncoders() {
  return [
    { name: 'desk', library: 'pendrel', emulate: true, emulatorCard: 'desk.bin' },
    { name: 'serial', library: 'corvex', port: 1, emulate: true, emulatorCard: 'serial.bin' },
  ];
}

/**
 * Starts rfencd and resolves once it serves.
 * @param {object} [options]
 * @param {string[]} [options.allowedOrigins]
 * @param {object[]} [options.encoders] the service's encoders (emulatedEncoders())
 * @param {object} [options.service] more service settings
 * @param {number} [options.port] 0: any free one
 * @param {boolean} [options.pacing] line time on the emulators (the USB one's chip too)
 * @param {string} [options.dir] the folder to use (made when not given; kept across restarts)
 */
export async function startService(options = {}) {
  const dir = options.dir ?? mkdtempSync(join(tmpdir(), 'rfencd-test-'));
  const keys = options.keys ?? { hotel_a: newKey(), hotel_b: newKey() };
  const keyFile = join(dir, 'keys.txt');
  if (!existsSync(keyFile)) {
    writeFileSync(keyFile, Object.entries(keys).map(([n, k]) => `${n} = ${k}\n`).join(''));
    chmodSync(keyFile, 0o600);
  }
  const config = {
    server: { port: options.port ?? 0, allowedOrigins: options.allowedOrigins ?? [] },
    service: { encoders: options.encoders ?? emulatedEncoders(), keyFile: 'keys.txt',
               ...(options.service ?? {}) },
    log: { level: 'debug' },
  };
  writeFileSync(join(dir, 'rfencd.conf'), JSON.stringify(config, null, 2));
  const env = { ...process.env };
  delete env.RFENC_TRACE;
  if (options.pacing !== false) {
    env.RFENC_EMU_PACING = '1';
  }
  const child = spawn(rfencdProgram(), ['run', '--config', join(dir, 'rfencd.conf')],
                      { cwd: dir, env, stdio: ['ignore', 'pipe', 'pipe'] });
  running.add(child);
  const log = [];
  let stdout = '';
  let stderrTail = '';
  const exited = new Promise((resolveExit) => child.on('exit', (code, signal) => {
    running.delete(child);
    resolveExit({ code, signal });
  }));
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => {
    stderrTail = (stderrTail + text).slice(-4000);
    for (const line of text.split('\n')) {
      try {
        log.push(JSON.parse(line));
      } catch {
        // a line of another kind, or a line cut by the pipe: only JSON lines are looked at
      }
    }
  });
  child.stdout.setEncoding('utf8');
  const port = await new Promise((resolvePort, reject) => {
    const timer = setTimeout(
      () => reject(new Error(`rfencd did not start within 15 s:\n${stderrTail}`)), 15000);
    child.stdout.on('data', (text) => {
      stdout += text;
      const match = /serving on http:\/\/127\.0\.0\.1:(\d+)\//.exec(stdout);
      if (match) {
        clearTimeout(timer);
        resolvePort(Number(match[1]));
      }
    });
    exited.then(({ code }) => {
      clearTimeout(timer);
      reject(new Error(`rfencd ended (${code}) before serving:\n${stderrTail}`));
    });
  });
  const token = readFileSync(join(dir, 'token'), 'utf8').trim();
  return {
    dir,
    port,
    token,
    keys,
    log,
    httpUrl: `http://127.0.0.1:${port}`,
    wsUrl: `ws://127.0.0.1:${port}/v1/ws`,
    /** The card image of an emulated encoder, as the emulator last saved it. */
    cardImage(name = 'desk') {
      const file = join(dir, `${name}.bin`);
      return existsSync(file) ? readFileSync(file) : null;
    },
    /** One JSON-RPC request over POST /v1/rpc; resolves with the whole response object. */
    async post(method, params = {}) {
      const response = await fetch(`http://127.0.0.1:${port}/v1/rpc`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
        body: JSON.stringify({ jsonrpc: '2.0', id: 1, method, params }),
        signal: AbortSignal.timeout(30000),
      });
      return response.json();
    },
    /** Resolves with the first log line (of those so far, or to come) the test takes. */
    async waitForLog(matches, timeoutMs = 5000) {
      const until = Date.now() + timeoutMs;
      while (Date.now() < until) {
        const found = log.find(matches);
        if (found) {
          return found;
        }
        await new Promise((r) => setTimeout(r, 20));
      }
      return null;
    },
    /** Stops it as SIGTERM does for a user, then removes its folder unless asked to keep it. */
    async stop({ keepDir = false } = {}) {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const killer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(killer);
      }
      if (!keepDir && !options.dir) {
        rmSync(dir, { recursive: true, force: true });
      }
    },
  };
}

/** The card image of a new card as the emulators make it: serial A1B2C3D4, data zero, every
 * trailer with the factory keys and access bytes. */
export function factoryCard() {
  const image = Buffer.alloc(1024);
  Buffer.from('A1B2C3D4040804006263646566676869', 'hex').copy(image, 0);
  for (let sector = 0; sector < 16; sector += 1) {
    Buffer.from('FFFFFFFFFFFFFF078069FFFFFFFFFFFF', 'hex').copy(image, (sector * 4 + 3) * 16);
  }
  return image;
}
