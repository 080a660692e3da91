'use strict';
// The Parser class: one model directory's parser, for one name at a time on
// the calling thread, or for many on worker threads.

const path = require('node:path');
const native = require('./native');
const { decode } = require('./record');
const { invalidArgument, invalidValue, describe } = require('./errors');

const ALL_MEMBERS = 1;
const ORIGINS = 2;
const ACCURACIES = { exact: 0, fast: 1 };

// Where the addon writes the numbers of one record (grown for large ones).
let numbers = new Float64Array(1024);

const packageModels = path.join(__dirname, '..', 'models');

/** The model directory a Parser reads when none is given. */
function defaultModelDir() {
  const fromEnvironment = process.env.VELNOR_MODEL_DIR;
  return fromEnvironment ? path.resolve(fromEnvironment) : packageModels;
}

function optionsObject(options, what) {
  if (options === undefined) return {};
  if (options === null || typeof options !== 'object') {
    throw invalidArgument(`${what} must be an object, not ${describe(options)}`);
  }
  return options;
}

function booleanOption(options, name) {
  const value = options[name];
  if (value === undefined) return false;
  if (typeof value !== 'boolean') {
    throw invalidArgument(`options.${name} must be a boolean, not ${describe(value)}`);
  }
  return value;
}

// The record choices of parse options as the addon's flags.
function recordFlags(options) {
  if (options === undefined) return 0;
  const o = optionsObject(options, 'options');
  return (booleanOption(o, 'all') ? ALL_MEMBERS : 0) | (booleanOption(o, 'origins') ? ORIGINS : 0);
}

function threadsOption(options) {
  const threads = options.threads;
  if (threads === undefined) return 0;
  if (!Number.isInteger(threads) || threads < 0) {
    throw invalidValue(`options.threads must be an integer of 0 or more, not ${describe(threads)}`);
  }
  return Math.min(threads, native.maxThreads);
}

function nameError(name) {
  return invalidArgument(`the name must be a string, not ${describe(name)}`);
}

class Parser {
  #native;

  /**
   * @param {{modelDir?: string, accuracy?: 'exact'|'fast'}} [options]
   */
  constructor(options) {
    const o = optionsObject(options, 'Parser options');
    let modelDir = o.modelDir;
    if (modelDir === undefined) {
      modelDir = defaultModelDir();
    } else if (typeof modelDir !== 'string' || modelDir === '') {
      throw invalidArgument(`options.modelDir must be a non-empty string, not ${describe(modelDir)}`);
    }
    let accuracy = -1;
    if (o.accuracy !== undefined) {
      if (!Object.hasOwn(ACCURACIES, o.accuracy)) {
        throw invalidValue(`options.accuracy must be "exact" or "fast", not ${describe(o.accuracy)}`);
      }
      accuracy = ACCURACIES[o.accuracy];
    }
    this.#native = new native.NativeParser(path.resolve(modelDir), accuracy);
  }

  /** The model directory the parser read. */
  get modelDir() {
    return this.#native.modelDir;
  }

  /** The network's arithmetic: "exact" or "fast" (process-wide). */
  get accuracy() {
    return this.#native.accuracy;
  }

  /** Parses one name on the calling thread. */
  parse(name, options) {
    if (typeof name !== 'string') throw nameError(name);
    let text = this.#native.parse(name, options === undefined ? 0 : recordFlags(options), numbers);
    if (typeof text === 'number') {
      numbers = new Float64Array(Math.max(text, 2 * numbers.length));
      text = this.#native.refill(numbers);
    }
    return decode(text, numbers, 0);
  }

  /** Parses many names on worker threads; resolves to records in input order. */
  parseMany(names, options) {
    try {
      if (typeof names === 'string' || names == null || typeof names[Symbol.iterator] !== 'function') {
        throw invalidArgument(`names must be an array (or iterable) of strings, not ${describe(names)}`);
      }
      const list = Array.isArray(names) ? names : Array.from(names);
      const o = optionsObject(options, 'options');
      return this.#native.parseBatch(list, threadsOption(o), recordFlags(o));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  /** A Transform stream from lines (or names) to records. */
  createParseStream(options) {
    // Required here: the stream module needs this one.
    const { ParseStream } = require('./stream');
    return new ParseStream(this, options);
  }
}

let shared = null;

/** The parser of the default model directory, made on first use and shared. */
function defaultParser() {
  if (shared === null) shared = new Parser();
  return shared;
}

module.exports = { Parser, defaultParser, defaultModelDir, recordFlags, threadsOption, optionsObject, booleanOption, nameError };
