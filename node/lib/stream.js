'use strict';
// A Transform stream from text (one name a line) or from names to records.
//
// Names are parsed in batches on worker threads, one batch at a time: while
// a batch is parsed the next one gathers, so a slow writer gets small batches
// (each record soon after its line) and a fast one large batches (the workers
// stay busy). Back-pressure: the writer is held while the gathered batch is
// full or while the records not yet read fill the readable side, so memory
// stays flat however long the stream is.

const { Transform } = require('node:stream');
const { StringDecoder } = require('node:string_decoder');
const { invalidArgument, invalidValue, describe } = require('./errors');
const { optionsObject, booleanOption } = require('./parser');

class ParseStream extends Transform {
  #parser;
  #batchOptions;
  #lines;
  #batchSize;
  #decoder = new StringDecoder('utf8');
  #partial = '';
  #pending = [];
  #parsing = false;
  #waiting = null;
  #finish = null;

  constructor(parser, options) {
    const o = optionsObject(options, 'stream options');
    const lines = o.lines === undefined ? true : booleanOption(o, 'lines');
    let batchSize = 1024;
    if (o.batchSize !== undefined) {
      if (!Number.isInteger(o.batchSize) || o.batchSize < 1) {
        throw invalidValue(`options.batchSize must be a positive integer, not ${describe(o.batchSize)}`);
      }
      batchSize = o.batchSize;
    }
    const batchOptions = { all: booleanOption(o, 'all'), origins: booleanOption(o, 'origins') };
    if (o.threads !== undefined) batchOptions.threads = o.threads;
    super({
      readableObjectMode: true,
      writableObjectMode: !lines,
      decodeStrings: false,
      readableHighWaterMark: o.highWaterMark,
    });
    this.#parser = parser;
    this.#batchOptions = batchOptions;
    this.#lines = lines;
    this.#batchSize = batchSize;
  }

  _transform(chunk, encoding, callback) {
    try {
      this.#add(chunk, encoding);
    } catch (error) {
      callback(error);
      return;
    }
    this.#start();
    this.#waiting = callback;
    this.#release();
  }

  _flush(callback) {
    if (this.#lines) {
      const rest = this.#partial + this.#decoder.end();
      this.#partial = '';
      // A last line without a newline is a name too.
      if (rest !== '') this.#pending.push(stripReturn(rest));
    }
    this.#finish = callback;
    this.#start();
    this.#maybeFinish();
  }

  // The reader wants more: the readable side's limit no longer holds the
  // writer (a push has to follow for the reader to ask again). Released
  // first, since Transform keeps the callback to call in its own _read
  // while the readable side is at its limit.
  _read(size) {
    this.#release(true);
    super._read(size);
  }

  #add(chunk, encoding) {
    if (!this.#lines) {
      if (typeof chunk !== 'string') {
        throw invalidArgument(`a name written to the stream must be a string, not ${describe(chunk)}`);
      }
      this.#pending.push(chunk);
      return;
    }
    let text;
    if (typeof chunk === 'string') {
      // Bytes of an unfinished character before it are a character of their own.
      text = encoding && encoding !== 'utf8' && encoding !== 'utf-8' && encoding !== 'buffer'
        ? this.#decoder.write(Buffer.from(chunk, encoding)) : this.#decoder.end() + chunk;
    } else if (chunk instanceof Uint8Array) {
      text = this.#decoder.write(Buffer.isBuffer(chunk) ? chunk : Buffer.from(chunk.buffer, chunk.byteOffset, chunk.byteLength));
    } else {
      throw invalidArgument(`the stream takes text (strings or Buffers), not ${describe(chunk)}`);
    }
    let start = 0;
    const joined = this.#partial === '' ? text : this.#partial + text;
    for (let end = joined.indexOf('\n'); end !== -1; end = joined.indexOf('\n', start)) {
      this.#pending.push(stripReturn(joined.slice(start, end)));
      start = end + 1;
    }
    this.#partial = start === 0 ? joined : joined.slice(start);
  }

  // Parses what has gathered, unless a batch is being parsed.
  #start() {
    if (this.#parsing || this.#pending.length === 0 || this.destroyed) return;
    const batch = this.#pending.length <= this.#batchSize
      ? this.#pending : this.#pending.slice(0, this.#batchSize);
    this.#pending = batch === this.#pending ? [] : this.#pending.slice(this.#batchSize);
    this.#parsing = true;
    this.#parser.parseMany(batch, this.#batchOptions).then((records) => {
      this.#parsing = false;
      if (this.destroyed) return;
      for (const record of records) this.push(record);
      this.#start();
      this.#release();
      this.#maybeFinish();
    }, (error) => {
      this.#parsing = false;
      this.destroy(error);
    });
  }

  // Lets the writer go on once there is room on both sides.
  #release(reading = false) {
    if (this.#waiting === null || this.#pending.length >= this.#batchSize ||
        (!reading && this.readableLength >= this.readableHighWaterMark)) {
      return;
    }
    const callback = this.#waiting;
    this.#waiting = null;
    callback();
  }

  #maybeFinish() {
    if (this.#finish === null || this.#parsing || this.#pending.length > 0) return;
    const callback = this.#finish;
    this.#finish = null;
    callback();
  }
}

function stripReturn(line) {
  return line.endsWith('\r') ? line.slice(0, -1) : line;
}

module.exports = { ParseStream };
