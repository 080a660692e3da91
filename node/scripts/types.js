#!/usr/bin/env node
// Writes index.d.ts from the addon's member table, so that the declarations
// name every member, label and provenance field the library has. Run after
// the record changes: `node scripts/types.js > index.d.ts` (a test checks
// that the committed file is what this prints).
'use strict';

const { MEMBERS, ORIGIN_FIELDS } = require('..');

function typeOf(member, all) {
  const labels = member.labels ? member.labels.map((l) => JSON.stringify(l)).join(' | ') : '';
  switch (member.kind) {
    case 'text': return 'string';
    case 'list of text': return 'string[]';
    case 'integer or null': return all ? 'number | null' : 'number';
    case 'integer': return 'number';
    case 'date or null': return all ? 'string | null' : 'string';
    case 'boolean': return all ? 'boolean' : 'true';
    case 'label or null': return all ? `${typeName(member)} | null` : typeName(member);
    case 'list of labels': return `${typeName(member)}[]`;
    case 'number 0..1': return 'number';
    default: throw new Error(`unknown kind ${member.kind} (${labels})`);
  }
}

function typeName(member) {
  const base = member.kind === 'list of labels' ? member.key.replace(/s$/, '') : member.key;
  return `${base[0].toUpperCase()}${base.slice(1)}Label`;
}

const out = [];
const line = (s = '') => out.push(s);
line('// Type declarations of the velnor package. Written by scripts/types.js from');
line('// the record\'s member table; do not edit by hand.');
line();
line('import { Transform } from \'node:stream\';');
line();
const labelled = new Map();
for (const m of MEMBERS) if (m.labels) labelled.set(typeName(m), m);
for (const [name, m] of labelled) {
  line(`/** Labels of \`${m.key}\`${m.kind === 'list of labels' ? ' entries' : ''}. */`);
  line(`export type ${name} =`);
  m.labels.forEach((l, i) => line(`  ${i === 0 ? ' ' : '|'} ${JSON.stringify(l)}${i + 1 === m.labels.length ? ';' : ''}`));
  line();
}
line('/** The member a provenance entry\'s value went to (or a stretch the record keeps no member for). */');
line('export type OriginField =');
ORIGIN_FIELDS.forEach((f, i) => line(`  ${i === 0 ? ' ' : '|'} ${JSON.stringify(f)}${i + 1 === ORIGIN_FIELDS.length ? ';' : ''}`));
line();
line('/** Provenance of one value written into, or refused from, the record. */');
line('export interface Origin {');
line('  field: OriginField;');
line('  /** The normalised value; empty when the stretch was seen and refused. */');
line('  value: string;');
line('  /** The stretch of the name, `record.input.slice(start, end)`; empty for verdicts. */');
line('  text: string;');
line('  /** Start in UTF-16 code units of `input` (JavaScript string indices); -1 for verdicts. */');
line('  start: number;');
line('  /** End in UTF-16 code units of `input`, exclusive; -1 for verdicts. */');
line('  end: number;');
line('  /** Start in UTF-8 bytes of `input`; -1 for verdicts. */');
line('  byteStart: number;');
line('  /** End in UTF-8 bytes of `input`, exclusive; -1 for verdicts. */');
line('  byteEnd: number;');
line('  /** The segmenter\'s probability of the stretch or verdict, 0 to 1. */');
line('  confidence: number;');
line('}');
line();
for (const all of [false, true]) {
  if (all) {
    line('/** A record with every member (`{all: true}`): absent numbers, dates and labels are null, empty texts "", empty lists []. */');
    line('export interface FullRelease {');
  } else {
    line('/** A record as `parse` gives it: members at their default values are left out (`input` is always there). */');
    line('export interface Release {');
  }
  for (const m of MEMBERS) {
    line(`  /** ${m.meaning.replace(/\*\//g, '*\\/')}. */`);
    line(`  ${m.key}${all || m.key === 'input' ? '' : '?'}: ${typeOf(m, all)};`);
  }
  line('  /** Provenance, in recording order, with `{origins: true}`. */');
  line('  origins?: Origin[];');
  line('}');
  line();
}
line(`/** Every member key of the record. */
export type MemberKey = keyof Omit<FullRelease, 'origins'>;

/** The network's arithmetic (process-wide; see Parser). */
export type Accuracy = 'exact' | 'fast';

export interface ParserOptions {
  /** The model directory (default: $VELNOR_MODEL_DIR, else the package's models). */
  modelDir?: string;
  /** The network's arithmetic; process-wide, so a parser asking for another one than living parsers use is refused (VELNOR_ACCURACY_CONFLICT). */
  accuracy?: Accuracy;
}

export interface ParseOptions {
  /** Every member, absent ones as null, "" or []. */
  all?: boolean;
  /** Add \`origins\`, the provenance of every value. */
  origins?: boolean;
}

export interface ParseManyOptions extends ParseOptions {
  /** Worker threads; 0 or absent: half the hardware threads (one on machines with three or fewer); capped at MAX_THREADS. */
  threads?: number;
}

export interface ParseStreamOptions extends ParseManyOptions {
  /** true (default): the stream takes text (strings or Buffers), one name a line; false: each string written is one name. */
  lines?: boolean;
  /** The most names parsed in one batch (default 1024). */
  batchSize?: number;
  /** Records the readable side holds before the writer is held (default 16). */
  highWaterMark?: number;
}

/** The codes of the errors the package throws. */
export type ErrorCode =
  | 'VELNOR_MODEL_MISSING'
  | 'VELNOR_MODEL_INVALID'
  | 'VELNOR_ACCURACY_CONFLICT'
  | 'VELNOR_INVALID_ARGUMENT'
  | 'VELNOR_PARSE_FAILED'
  | 'VELNOR_CANCELLED'
  | 'VELNOR_ADDON_MISSING';

/** An error of the package: an Error (a TypeError or RangeError for bad arguments) with a code. */
export interface VelnorError extends Error {
  code: ErrorCode;
}

type RecordOf<O> = O extends { all: true } ? FullRelease : Release;

export class Parser {
  constructor(options?: ParserOptions);
  /** The model directory the parser read. */
  readonly modelDir: string;
  /** The network's arithmetic in force. */
  readonly accuracy: Accuracy;
  /** Parses one name on the calling thread. */
  parse<O extends ParseOptions>(name: string, options?: O): RecordOf<O>;
  /** Parses names on worker threads; the records come in input order. */
  parseMany<O extends ParseManyOptions>(names: Iterable<string>, options?: O): Promise<RecordOf<O>[]>;
  /** A Transform stream from lines (or names) to records, with back-pressure. */
  createParseStream(options?: ParseStreamOptions): ParseStream;
}

/** A Transform stream: text or names in, records out. */
export class ParseStream extends Transform {
  constructor(parser: Parser, options?: ParseStreamOptions);
}

/** Parses one name with the default parser. */
export function parse<O extends ParseOptions>(name: string, options?: O): RecordOf<O>;
/** Parses names on worker threads with the default parser. */
export function parseMany<O extends ParseManyOptions>(names: Iterable<string>, options?: O): Promise<RecordOf<O>[]>;
/** A parse stream of the default parser. */
export function createParseStream(options?: ParseStreamOptions): ParseStream;
/** The parser of the default model directory, made on first use and shared. */
export function defaultParser(): Parser;
/** The model directory a Parser reads when none is given. */
export function defaultModelDir(): string;

/** The five files a model directory holds. */
export const MODEL_FILES: readonly string[];
/** The most worker threads a batch takes. */
export const MAX_THREADS: number;

export interface MemberDescription {
  key: MemberKey;
  /** The key in velnor-parse's JSON lines (snake_case). */
  jsonKey: string;
  kind: 'text' | 'list of text' | 'integer or null' | 'integer' | 'date or null' | 'boolean' | 'label or null' | 'list of labels' | 'number 0..1';
  meaning: string;
  labels?: readonly string[];
}
/** Every member of the record, in order. */
export const MEMBERS: readonly MemberDescription[];
/** Every field a provenance entry can name. */
export const ORIGIN_FIELDS: readonly OriginField[];`);

process.stdout.write(`${out.join('\n')}\n`);
