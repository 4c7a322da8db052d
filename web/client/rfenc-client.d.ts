// SPDX-License-Identifier: MIT
// Types of rfenc-client.js, for editors. The methods and their params are those of
// docs/service.md.

export declare const DEFAULT_URL: string;

export type ClientState = 'idle' | 'connecting' | 'open' | 'reconnecting' | 'closed';

export interface RfencErrorInit {
  code?: number | null;
  reason?: string;
  data?: Record<string, unknown>;
  method?: string | null;
}

/** Every failure of a call. `code` and `reason` are the service's (null and 'disconnected' or
 * 'no_reply' for the client's own failures). */
export declare class RfencError extends Error {
  constructor(message: string, init?: RfencErrorInit);
  code: number | null;
  reason: string;
  data: Record<string, any>;
  method: string | null;
}
export declare class ParseError extends RfencError {}
export declare class InvalidRequestError extends RfencError {}
export declare class MethodNotFoundError extends RfencError {}
export declare class InvalidParamsError extends RfencError {}
export declare class InternalError extends RfencError {}
export declare class BadRequestError extends RfencError {}
export declare class UnavailableError extends RfencError {}
export declare class NoCardError extends RfencError {}
export declare class KeyRefusedError extends RfencError {}
export declare class RefusedError extends RfencError {}
export declare class NoAnswerError extends RfencError {}
export declare class PartialError extends RfencError {}
export declare class NotOfferedError extends RfencError {}
export declare class FileError extends RfencError {}
export declare class BusyError extends RfencError {}
export declare class TimedOutError extends RfencError {}
export declare class OutcomeUnknownError extends RfencError {}
export declare class NotAllowedError extends RfencError {}
export declare class NoEncoderError extends RfencError {}
export declare class UnauthorizedError extends RfencError {}
/** Not connected, or the connection closed before the answer (data.mayHaveRun). */
export declare class ConnectionError extends RfencError {}
/** No answer within the call's time-out; the request may still run (data.mayHaveRun). */
export declare class ReplyTimeoutError extends RfencError {}

export interface ErrorCodeRow {
  readonly code: number;
  readonly reason: string;
  readonly type: typeof RfencError;
}
export declare const ERROR_CODES: readonly ErrorCodeRow[];
export declare function errorFrom(error: { code?: number; message?: string; data?: object },
                                  method?: string | null): RfencError;
/** A copy of params fit for a log: no token, no key, no block data. */
export declare function redact<T>(params: T): T;

export interface ClientOptions {
  url?: string;
  token: string | (() => string | Promise<string>);
  encoder?: string;
  WebSocket?: typeof WebSocket;
  connectTimeoutMs?: number;
  timeoutMs?: number;
  reconnect?: boolean | { minMs?: number; maxMs?: number };
}

export interface CallOptions {
  /** The service starts the request within this time or answers timed_out (11). */
  deadlineMs?: number;
  /** How long the promise waits for the answer (ReplyTimeoutError after it). */
  timeoutMs?: number;
}

export interface Hello { service: string; version: string; connection: number }

/** Keys by name ('hotel_a'), the factory key, the key type; see docs/service.md "Keys". */
export interface KeyParams {
  encoder?: string;
  key?: string;
  keys?: string[];
  keyType?: 'A' | 'B';
  transportKey?: boolean;
}

export interface CardTemplate {
  description?: string;
  blocks?: Record<string, string>;
  trailers?: Record<string, { key_a: string; key_b: string; access?: string; user_byte?: string }>;
}

export interface RequestEntry {
  method: string;
  params: Record<string, unknown>;
  encoder?: string;
  ok: boolean;
  ms: number;
  error?: { code: number | null; reason: string; message: string };
}

export interface ClientEvents {
  'state': ClientState;
  'open': Hello;
  'close': { code: number; reason: string };
  'reconnecting': { attempt: number; delayMs: number };
  'request': RequestEntry;
  'event': { method: string; params: Record<string, any> };
  'card.placed': { encoder: string; serial: string };
  'card.removed': { encoder: string; serial: string };
  'encoder.lost': { encoder: string; reason: string };
  'encoder.back': { encoder: string };
  'lease.changed': { encoder: string; connection: number | null;
                     reason: 'acquired' | 'released' | 'expired' | 'closed'; ms?: number };
}

export declare class Lease {
  readonly encoder: string;
  readonly connection: number;
  ms: number;
  expiresAt: number;
  held: boolean;
  renew(ms?: number): Promise<Lease>;
  release(): Promise<boolean>;
}

export declare class RfencClient {
  constructor(options: ClientOptions);
  readonly url: string;
  encoder?: string;
  readonly state: ClientState;
  readonly connection: number | null;

  on<K extends keyof ClientEvents>(name: K, listener: (value: ClientEvents[K]) => void): () => void;
  on(name: string, listener: (value: any) => void): () => void;
  off(name: string, listener: (value: any) => void): void;

  connect(): Promise<Hello>;
  close(): void;
  call<T = any>(method: string, params?: object, options?: CallOptions): Promise<T>;

  subscribe(events?: (keyof ClientEvents)[] | string[]): Promise<{ events: string[] }>;
  unsubscribe(): Promise<{ unsubscribed: boolean }>;

  acquireLease(options?: { encoder?: string; ms?: number; waitMs?: number }): Promise<Lease>;
  withLease<T>(job: (lease: Lease) => Promise<T>,
               options?: { encoder?: string; ms?: number; waitMs?: number }): Promise<T>;

  info(options?: CallOptions): Promise<any>;
  status(options?: CallOptions): Promise<any>;
  encoders(options?: CallOptions): Promise<{ encoders: any[] }>;
  openEncoder(params?: { encoder?: string }, options?: CallOptions): Promise<any>;
  closeEncoder(params?: { encoder?: string }, options?: CallOptions): Promise<any>;
  detect(params?: { encoder?: string }, options?: CallOptions):
    Promise<{ serial: string; value: number }>;
  read(params: KeyParams & { block: number }, options?: CallOptions):
    Promise<{ block: number; data: string; masked: boolean; attempts: number }>;
  write(params: KeyParams & { block: number; data: string; force?: boolean },
        options?: CallOptions): Promise<{ block: number; verified: true; attempts: number }>;
  dump(params?: KeyParams, options?: CallOptions):
    Promise<{ serial: string; blocks: (string | null)[]; missing: number[];
              openedWith: Record<string, string> }>;
  issue(params: KeyParams & { template: CardTemplate | string; force?: boolean },
        options?: CallOptions):
    Promise<{ serial: string; written: number[]; verified: true; description?: string }>;
  format(params?: KeyParams, options?: CallOptions): Promise<any>;
  lockCode(params: { encoder?: string; code: string; plain?: boolean }, options?: CallOptions):
    Promise<{ lockBytes: string; conversion: string }>;
  beep(params?: { encoder?: string; units?: number }, options?: CallOptions): Promise<any>;
  display(params: { encoder?: string; number: number }, options?: CallOptions): Promise<any>;
  clock(params?: { encoder?: string }, options?: CallOptions): Promise<any>;
}
