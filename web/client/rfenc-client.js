// SPDX-License-Identifier: MIT
/**
 * rfenc-client: the browser's (and Node's) way to rfencd, the local encoder service.
 *
 * One dependency-free ES module. It speaks the service's JSON-RPC 2.0 over its WebSocket
 * (`ws://127.0.0.1:7519/v1/ws`): the hello with the token first, then one promise per call with
 * a deadline, the service's events, automatic reconnection with back-off, lease helpers and
 * errors typed by the service's codes (docs/service.md, "Error codes").
 *
 *     import { RfencClient, NoCardError } from './rfenc-client.js';
 *     const client = new RfencClient({ token, encoder: 'desk' });
 *     await client.connect();
 *     const card = await client.withLease(() => client.issue({ template, transportKey: true }));
 *
 * @module rfenc-client
 */

/** Where the service listens unless its administrator chose another port. */
export const DEFAULT_URL = 'ws://127.0.0.1:7519/v1/ws';

// ---- Errors --------------------------------------------------------------------------------

/** Every failure of a call: `code` and `reason` as the service sent them (null for the
 * client's own: no connection, no reply in time), `data` the service's details. */
export class RfencError extends Error {
  constructor(message, { code = null, reason = 'error', data = {}, method = null } = {}) {
    super(message);
    this.name = new.target.name;
    this.code = code;
    this.reason = reason;
    this.data = data ?? {};
    this.method = method;
  }
}

export class ParseError extends RfencError {}
export class InvalidRequestError extends RfencError {}
export class MethodNotFoundError extends RfencError {}
export class InvalidParamsError extends RfencError {}
export class InternalError extends RfencError {}
export class BadRequestError extends RfencError {}
export class UnavailableError extends RfencError {}
export class NoCardError extends RfencError {}
export class KeyRefusedError extends RfencError {}
export class RefusedError extends RfencError {}
export class NoAnswerError extends RfencError {}
export class PartialError extends RfencError {}
export class NotOfferedError extends RfencError {}
export class FileError extends RfencError {}
export class BusyError extends RfencError {}
export class TimedOutError extends RfencError {}
export class OutcomeUnknownError extends RfencError {}
export class NotAllowedError extends RfencError {}
export class NoEncoderError extends RfencError {}
export class UnauthorizedError extends RfencError {}
/** The connection is not open, or closed before the answer came (the request may have run). */
export class ConnectionError extends RfencError {}
/** No answer within the call's time-out; the request may still run (verify a written card). */
export class ReplyTimeoutError extends RfencError {}

/** The service's codes: one row per code, as docs/service.md lists them. */
export const ERROR_CODES = Object.freeze([
  [-32700, 'parse_error', ParseError],
  [-32600, 'invalid_request', InvalidRequestError],
  [-32601, 'method_not_found', MethodNotFoundError],
  [-32602, 'invalid_params', InvalidParamsError],
  [-32603, 'internal_error', InternalError],
  [1, 'bad_request', BadRequestError],
  [2, 'unavailable', UnavailableError],
  [3, 'no_card', NoCardError],
  [4, 'key_refused', KeyRefusedError],
  [5, 'refused', RefusedError],
  [6, 'no_answer', NoAnswerError],
  [7, 'partial', PartialError],
  [8, 'not_offered', NotOfferedError],
  [9, 'file_error', FileError],
  [10, 'busy', BusyError],
  [11, 'timed_out', TimedOutError],
  [12, 'outcome_unknown', OutcomeUnknownError],
  [13, 'not_allowed', NotAllowedError],
  [14, 'no_encoder', NoEncoderError],
  [15, 'unauthorized', UnauthorizedError],
].map(([code, reason, type]) => Object.freeze({ code, reason, type })));

/** The typed error for a JSON-RPC error object of the service. */
export function errorFrom(error, method = null) {
  const row = ERROR_CODES.find((r) => r.code === error?.code);
  const Type = row ? row.type : RfencError;
  const data = error?.data && typeof error.data === 'object' ? error.data : {};
  return new Type(String(error?.message ?? 'the service refused the request'), {
    code: typeof error?.code === 'number' ? error.code : null,
    reason: data.reason ?? row?.reason ?? 'error',
    data,
    method,
  });
}

// ---- What may be shown of a request ---------------------------------------------------------

const KEY_TEXT = /^[0-9a-f]{12}$/i;

/** A copy of a request's params fit for a log: no token, no key written out, no block data (a
 * trailer's data holds keys), a template reduced to what it touches. */
export function redact(params) {
  if (!params || typeof params !== 'object') {
    return params;
  }
  const shown = {};
  for (const [name, value] of Object.entries(params)) {
    if (name === 'token') {
      shown[name] = '(token)';
    } else if (name === 'key') {
      shown[name] = typeof value === 'string' && KEY_TEXT.test(value) ? '(key)' : value;
    } else if (name === 'keys' && Array.isArray(value)) {
      shown[name] = value.map((k) => (typeof k === 'string' && KEY_TEXT.test(k) ? '(key)' : k));
    } else if (name === 'data') {
      shown[name] = typeof value === 'string' ? `(${Math.floor(value.length / 2)} bytes)`
                                              : '(data)';
    } else if (name === 'template' && value && typeof value === 'object') {
      shown[name] = {
        description: value.description,
        blocks: Object.keys(value.blocks ?? {}).map(Number),
        trailers: Object.keys(value.trailers ?? {}).map(Number),
      };
    } else {
      shown[name] = value;
    }
  }
  return shown;
}

// ---- The client -----------------------------------------------------------------------------

/** Methods that run on an encoder, which take `encoder` (the client's default when left out). */
const ENCODER_METHODS = new Set([
  'encoder.open', 'encoder.close', 'lease.acquire', 'lease.release', 'card.detect', 'card.read',
  'card.write', 'card.dump', 'card.issue', 'card.format', 'lock.code', 'encoder.beep',
  'encoder.display', 'encoder.clock',
]);

/** The service's start deadline when a call names none (docs/service.md). */
const SERVICE_DEFAULT_DEADLINE_MS = 15000;
/** How long a request that has started may run: a whole card on a slow link takes seconds. */
const RUN_ALLOWANCE_MS = 30000;

const WS_OPEN = 1;
const CLOSE_UNAUTHORIZED = 1008;

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/**
 * A connection to rfencd. States: 'idle' (not connected yet), 'connecting', 'open',
 * 'reconnecting' (lost, trying again with back-off), 'closed' (by close(), or the token was
 * refused).
 */
export class RfencClient {
  /**
   * @param {object} options
   * @param {string} [options.url] the service's WebSocket (DEFAULT_URL)
   * @param {string|(() => string|Promise<string>)} options.token the token, or a function that
   *   gives it (asked at every connection, so the application may fetch it from its backend)
   * @param {string} [options.encoder] the encoder of calls that name none
   * @param {typeof WebSocket} [options.WebSocket] the WebSocket class (default: the global one)
   * @param {number} [options.connectTimeoutMs] opening and hello (10000)
   * @param {number} [options.timeoutMs] how long a call waits for its answer (default: its
   *   deadline, 15000 unless given, and 30000 more for the run itself)
   * @param {boolean|{minMs?: number, maxMs?: number}} [options.reconnect] back-off after a lost
   *   connection (500 ms doubling up to 10 s; false: none)
   */
  constructor(options = {}) {
    if (!options.token) {
      throw new TypeError('RfencClient needs the service token (options.token)');
    }
    this.url = options.url ?? DEFAULT_URL;
    this.encoder = options.encoder;
    this._token = options.token;
    this._WebSocket = options.WebSocket ?? globalThis.WebSocket;
    if (typeof this._WebSocket !== 'function') {
      throw new TypeError('no WebSocket class: pass options.WebSocket');
    }
    this._connectTimeoutMs = options.connectTimeoutMs ?? 10000;
    this._timeoutMs = options.timeoutMs;
    const reconnect = options.reconnect ?? true;
    this._backoff = reconnect === false ? null : {
      minMs: reconnect.minMs ?? 500,
      maxMs: reconnect.maxMs ?? 10000,
    };
    this.state = 'idle';
    /** This connection's number, which lease events name; null while not open. */
    this.connection = null;
    this._socket = null;
    this._nextId = 1;
    this._pending = new Map();
    this._listeners = new Map();
    this._waiters = [];
    this._subscription = null;
    this._leases = new Map();
    this._retryTimer = null;
    this._attempt = 0;
    this._connecting = null;
  }

  // ---- Events ----

  /** Listens to a service event ('card.placed', 'lease.changed', ...) or one of the client's:
   * 'state', 'open', 'close', 'reconnecting', 'request' (a finished call, redacted), 'event'
   * (every service event). Returns the function that stops listening. */
  on(name, listener) {
    if (!this._listeners.has(name)) {
      this._listeners.set(name, new Set());
    }
    this._listeners.get(name).add(listener);
    return () => this.off(name, listener);
  }

  off(name, listener) {
    this._listeners.get(name)?.delete(listener);
  }

  _emit(name, value) {
    for (const listener of [...(this._listeners.get(name) ?? [])]) {
      try {
        listener(value);
      } catch (error) {
        // A listener's fault is its own; the connection goes on.
        setTimeout(() => { throw error; });
      }
    }
  }

  _setState(state) {
    if (this.state !== state) {
      this.state = state;
      this._emit('state', state);
      if (state === 'open' || state === 'closed') {
        for (const waiter of this._waiters.splice(0)) {
          waiter(state);
        }
      }
    }
  }

  // ---- Connecting ----

  /** Opens the connection and says hello; resolves with the hello's answer
   * ({service, version, connection}). Rejects with UnauthorizedError on a wrong token, with
   * ConnectionError when the service cannot be reached. */
  async connect() {
    if (this.state === 'open') {
      return this._hello;
    }
    // A second connect() while the first is under way waits for it: one connection, not two.
    this._connecting ??= (async () => {
      clearTimeout(this._retryTimer);
      this._setState('connecting');
      try {
        return await this._open();
      } catch (error) {
        // A first connection that fails is the caller's to retry; a lost one is tried again.
        if (error instanceof UnauthorizedError || !this._everOpen || !this._backoff) {
          this._setState('closed');
        } else {
          this._setState('reconnecting');
          this._scheduleRetry();
        }
        throw error;
      } finally {
        this._connecting = null;
      }
    })();
    return this._connecting;
  }

  /** Closes the connection for good: pending calls are rejected, leases end with it. */
  close() {
    clearTimeout(this._retryTimer);
    this._setState('closed');
    const socket = this._socket;
    this._socket = null;
    if (socket) {
      socket.close(1000, 'client closed');
    }
    this._dropConnection('the client closed the connection');
  }

  async _open() {
    const token = typeof this._token === 'function' ? await this._token() : this._token;
    return new Promise((resolve, reject) => {
      let settled = false;
      let socket;
      const fail = (error) => {
        if (!settled) {
          settled = true;
          clearTimeout(timer);
          if (socket && socket.readyState <= WS_OPEN) {
            socket.close();
          }
          reject(error);
        }
      };
      const timer = setTimeout(() => fail(new ConnectionError(
        `no answer from the service at ${this.url} within ${this._connectTimeoutMs} ms`,
        { reason: 'disconnected' })), this._connectTimeoutMs);
      try {
        socket = new this._WebSocket(this.url);
      } catch (error) {
        fail(new ConnectionError(`cannot open ${this.url}: ${error.message}`,
                                 { reason: 'disconnected' }));
        return;
      }
      socket.onopen = () => {
        socket.send(JSON.stringify({ jsonrpc: '2.0', id: 'hello', method: 'hello',
                                     params: { token } }));
      };
      socket.onerror = () => {
        fail(new ConnectionError(`the service at ${this.url} cannot be reached, or it refused ` +
                                 'this page (its Origin or Host)', { reason: 'disconnected' }));
      };
      socket.onclose = (event) => {
        if (!settled) {
          fail(event.code === CLOSE_UNAUTHORIZED
            ? new UnauthorizedError('the service refused the token', { code: 15,
                                                                         reason: 'unauthorized' })
            : new ConnectionError(`the service closed the connection (${event.code})`,
                                  { reason: 'disconnected' }));
        } else if (this._socket === socket) {
          this._lost(event);
        }
      };
      socket.onmessage = (event) => {
        let message;
        try {
          message = JSON.parse(typeof event.data === 'string' ? event.data : String(event.data));
        } catch {
          return;
        }
        if (settled) {
          this._receive(message);
          return;
        }
        if (message.id !== 'hello') {
          return;
        }
        if (message.error) {
          fail(errorFrom(message.error, 'hello'));
          return;
        }
        settled = true;
        clearTimeout(timer);
        this._socket = socket;
        this._hello = message.result;
        this.connection = message.result?.connection ?? null;
        this._attempt = 0;
        const reconnected = this._everOpen === true;
        this._everOpen = true;
        this._setState('open');
        this._emit('open', message.result);
        if (reconnected && this._subscription) {
          this.call('events.subscribe', this._subscription).catch(() => {});
        }
        resolve(message.result);
      };
    });
  }

  // The open connection went away: pending calls fail, leases end, and a new one is tried.
  _lost(event) {
    this._socket = null;
    this._dropConnection(`the connection to the service closed (${event.code})`);
    this._emit('close', { code: event.code, reason: event.reason });
    if (event.code === CLOSE_UNAUTHORIZED || !this._backoff || this.state === 'closed') {
      this._setState('closed');
      return;
    }
    this._setState('reconnecting');
    this._scheduleRetry();
  }

  _scheduleRetry() {
    const { minMs, maxMs } = this._backoff;
    const base = Math.min(maxMs, minMs * 2 ** Math.min(this._attempt, 16));
    // Up to a fifth more, so that tabs that lost the service at once do not come back at once.
    const delayMs = Math.round(base * (1 + Math.random() * 0.2));
    this._attempt += 1;
    this._emit('reconnecting', { attempt: this._attempt, delayMs });
    this._retryTimer = setTimeout(() => {
      if (this.state !== 'reconnecting') {
        return;
      }
      this._open().catch((error) => {
        if (error instanceof UnauthorizedError) {
          this._setState('closed');
          this._emit('close', { code: CLOSE_UNAUTHORIZED, reason: error.message });
        } else if (this.state === 'reconnecting') {
          this._scheduleRetry();
        }
      });
    }, delayMs);
  }

  _dropConnection(why) {
    this.connection = null;
    for (const lease of this._leases.values()) {
      lease.held = false;
    }
    this._leases.clear();
    for (const pending of this._pending.values()) {
      clearTimeout(pending.timer);
      pending.reject(new ConnectionError(`${why} before ${pending.method} was answered; it may ` +
                                         'have run', { reason: 'disconnected',
                                                       method: pending.method,
                                                       data: { mayHaveRun: true } }));
    }
    this._pending.clear();
  }

  _receive(message) {
    if (message.id === undefined || message.id === null) {
      if (typeof message.method === 'string') {
        this._emit(message.method, message.params ?? {});
        this._emit('event', { method: message.method, params: message.params ?? {} });
        this._noteLeaseEvent(message);
      }
      return;
    }
    const pending = this._pending.get(message.id);
    if (!pending) {
      return;  // answered after its time-out: the caller was told so already
    }
    this._pending.delete(message.id);
    clearTimeout(pending.timer);
    if (message.error) {
      pending.reject(errorFrom(message.error, pending.method));
    } else {
      pending.resolve(message.result);
    }
  }

  _noteLeaseEvent(message) {
    if (message.method !== 'lease.changed') {
      return;
    }
    const lease = this._leases.get(message.params?.encoder);
    if (lease && message.params.connection !== this.connection) {
      lease.held = false;
      this._leases.delete(message.params.encoder);
    }
  }

  // Resolves once the connection is open; rejects when it is closed for good or time runs out.
  _whenOpen(timeoutMs, method) {
    if (this.state === 'open') {
      return Promise.resolve();
    }
    if (this.state !== 'connecting' && this.state !== 'reconnecting') {
      return Promise.reject(new ConnectionError(
        `not connected to the service (${this.state}): ${method} was not sent`,
        { reason: 'disconnected', method, data: { mayHaveRun: false } }));
    }
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this._waiters = this._waiters.filter((w) => w !== waiter);
        reject(new ConnectionError(`the service did not come back within ${timeoutMs} ms: ` +
                                   `${method} was not sent`,
                                   { reason: 'disconnected', method,
                                     data: { mayHaveRun: false } }));
      }, timeoutMs);
      const waiter = (state) => {
        clearTimeout(timer);
        if (state === 'open') {
          resolve();
        } else {
          reject(new ConnectionError(`the connection closed: ${method} was not sent`,
                                     { reason: 'disconnected', method,
                                       data: { mayHaveRun: false } }));
        }
      };
      this._waiters.push(waiter);
    });
  }

  // ---- Calls ----

  /**
   * Calls a method; resolves with its result, rejects with the typed error.
   * @param {string} method
   * @param {object} [params]
   * @param {{deadlineMs?: number, timeoutMs?: number}} [options] deadlineMs: the service starts
   *   the request within it or answers timed_out (it is sent as params.deadlineMs); timeoutMs:
   *   how long to wait for the answer (ReplyTimeoutError after it).
   */
  async call(method, params = {}, options = {}) {
    const sent = { ...params };
    if (this.encoder !== undefined && sent.encoder === undefined && ENCODER_METHODS.has(method)) {
      sent.encoder = this.encoder;
    }
    if (options.deadlineMs !== undefined) {
      sent.deadlineMs = options.deadlineMs;
    }
    const deadline = sent.deadlineMs ?? SERVICE_DEFAULT_DEADLINE_MS;
    const timeoutMs = options.timeoutMs ?? this._timeoutMs ?? deadline + RUN_ALLOWANCE_MS;
    const started = Date.now();
    const entry = { method, params: redact(sent), encoder: sent.encoder };
    try {
      await this._whenOpen(timeoutMs, method);
      const result = await this._send(method, sent, timeoutMs - (Date.now() - started));
      this._emit('request', { ...entry, ok: true, ms: Date.now() - started });
      return result;
    } catch (error) {
      this._emit('request', { ...entry, ok: false, ms: Date.now() - started,
                              error: { code: error.code, reason: error.reason,
                                       message: error.message } });
      throw error;
    }
  }

  _send(method, params, timeoutMs) {
    if (this.state !== 'open' || !this._socket) {
      // Closed or lost between the wait for the connection and now.
      return Promise.reject(new ConnectionError(
        `not connected to the service (${this.state}): ${method} was not sent`,
        { reason: 'disconnected', method, data: { mayHaveRun: false } }));
    }
    const id = this._nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this._pending.delete(id);
        reject(new ReplyTimeoutError(
          `no answer to ${method} within ${timeoutMs} ms; it may still run`,
          { reason: 'no_reply', method, data: { mayHaveRun: true } }));
      }, Math.max(0, timeoutMs));
      this._pending.set(id, { method, resolve, reject, timer });
      this._socket.send(JSON.stringify({ jsonrpc: '2.0', id, method, params }));
    });
  }

  // ---- Events of the service ----

  /** Asks the service for its events (all, or those named); asked again after a reconnect. */
  async subscribe(events) {
    this._subscription = events ? { events } : {};
    return this.call('events.subscribe', this._subscription);
  }

  async unsubscribe() {
    this._subscription = null;
    return this.call('events.unsubscribe');
  }

  // ---- Leases ----

  /**
   * Holds the encoder's lease for this connection: no other connection's request lands between
   * this job's steps. With waitMs, a lease held by another connection is asked for again (with
   * back-off) until it is free or the time is up; then BusyError.
   * @returns {Promise<Lease>}
   */
  async acquireLease({ encoder = this.encoder, ms, waitMs = 0 } = {}) {
    const params = {};
    if (encoder !== undefined) {
      params.encoder = encoder;
    }
    if (ms !== undefined) {
      params.ms = ms;
    }
    const giveUp = Date.now() + waitMs;
    let pause = 100;
    for (;;) {
      try {
        const result = await this.call('lease.acquire', params);
        const lease = new Lease(this, result);
        this._leases.set(result.encoder, lease);
        return lease;
      } catch (error) {
        const left = giveUp - Date.now();
        if (!(error instanceof BusyError) || left <= 0) {
          throw error;
        }
        await sleep(Math.min(pause, left));
        pause = Math.min(pause * 2, 1000);
      }
    }
  }

  /**
   * Runs `job` while holding the encoder's lease, and gives the lease back after it, whether it
   * succeeded or threw. Resolves with what `job` resolves with.
   * @template T
   * @param {(lease: Lease) => Promise<T>} job
   * @param {{encoder?: string, ms?: number, waitMs?: number}} [options]
   * @returns {Promise<T>}
   */
  async withLease(job, options = {}) {
    const lease = await this.acquireLease(options);
    try {
      return await job(lease);
    } finally {
      await lease.release().catch(() => {});
    }
  }

  // ---- The methods, by name ----

  info(options) { return this.call('service.info', {}, options); }
  status(options) { return this.call('service.status', {}, options); }
  encoders(options) { return this.call('encoders.list', {}, options); }
  openEncoder(params, options) { return this.call('encoder.open', params, options); }
  closeEncoder(params, options) { return this.call('encoder.close', params, options); }
  detect(params, options) { return this.call('card.detect', params, options); }
  read(params, options) { return this.call('card.read', params, options); }
  write(params, options) { return this.call('card.write', params, options); }
  dump(params, options) { return this.call('card.dump', params, options); }
  issue(params, options) { return this.call('card.issue', params, options); }
  format(params, options) { return this.call('card.format', params, options); }
  lockCode(params, options) { return this.call('lock.code', params, options); }
  beep(params, options) { return this.call('encoder.beep', params, options); }
  display(params, options) { return this.call('encoder.display', params, options); }
  clock(params, options) { return this.call('encoder.clock', params, options); }
}

/** An encoder's lease held by a client's connection. */
export class Lease {
  constructor(client, result) {
    this._client = client;
    this.encoder = result.encoder;
    this.connection = result.connection;
    this.ms = result.ms;
    this.expiresAt = Date.now() + result.ms;
    /** False once released, expired as the service told, or lost with the connection. */
    this.held = true;
  }

  /** Asks for the lease again, for `ms` from now. */
  async renew(ms = this.ms) {
    const result = await this._client.call('lease.acquire', { encoder: this.encoder, ms });
    this.ms = result.ms;
    this.expiresAt = Date.now() + result.ms;
    this.held = true;
    this._client._leases.set(this.encoder, this);
    return this;
  }

  /** Gives the lease back (nothing to do when it is no longer held). */
  async release() {
    if (!this.held) {
      return false;
    }
    this.held = false;
    this._client._leases.delete(this.encoder);
    const result = await this._client.call('lease.release', { encoder: this.encoder });
    return result.released;
  }
}
