'use strict';
// velnor: media release names as typed records.
//
//   const velnor = require('velnor');
//   velnor.parse('Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP');
//
// The functions at the top level use the default parser (the package's models,
// or $VELNOR_MODEL_DIR), made on first use and shared.

const native = require('./lib/native');
const { Parser, defaultParser, defaultModelDir, nameError } = require('./lib/parser');
const { ParseStream } = require('./lib/stream');

function parse(name, options) {
  if (typeof name !== 'string') throw nameError(name);
  return defaultParser().parse(name, options);
}

function parseMany(names, options) {
  let parser;
  try {
    parser = defaultParser();
  } catch (error) {
    return Promise.reject(error);
  }
  return parser.parseMany(names, options);
}

function createParseStream(options) {
  return defaultParser().createParseStream(options);
}

const { description } = require('./lib/record');

module.exports = {
  parse,
  parseMany,
  createParseStream,
  Parser,
  ParseStream,
  defaultParser,
  defaultModelDir,
  /** The five files a model directory holds. */
  MODEL_FILES: Object.freeze([...native.modelFiles]),
  /** The most worker threads a batch takes. */
  MAX_THREADS: native.maxThreads,
  /** Every member of the record: key, jsonKey, kind, meaning and labels. */
  MEMBERS: Object.freeze(description.members.map((m) => Object.freeze({
    ...m, labels: m.labels ? Object.freeze(m.labels) : undefined,
  }))),
  /** Every field name a provenance entry can carry. */
  ORIGIN_FIELDS: Object.freeze(description.originFields),
};
