'use strict';
// Turns the addon's encoded records (one string of texts and an array of
// numbers; src/record.hpp gives the layout) into plain objects.

const native = require('./native');

const description = native.describe();
const members = description.members;
const originFields = [];

// Member kinds as small numbers, for the decoding loop.
const KINDS = {
  'text': 0, 'date or null': 1, 'integer or null': 2, 'integer': 3, 'number 0..1': 3,
  'boolean': 4, 'label or null': 5, 'list of text': 6, 'list of labels': 7,
};
const keys = members.map((m) => m.key);
const kinds = members.map((m) => {
  const kind = KINDS[m.kind];
  if (kind === undefined) throw new Error(`velnor: unknown member kind ${m.kind}`);
  return kind;
});
const labelLists = members.map((m) => m.labels || []);
const shapes = [];  // the member numbers of each shape, as the addon numbers them

function shapeOf(number) {
  let shape = shapes[number];
  if (shape === undefined) {
    shape = native.shapeMembers(number);
    if (shape === undefined) throw new Error(`velnor: unknown record shape ${number}`);
    shapes[number] = shape;
  }
  return shape;
}

function texts(s, m, at, count) {
  const out = new Array(count);
  for (let k = 0; k < count; ++k) out[k] = s.slice(m[at + 2 * k], m[at + 2 * k + 1]);
  return out;
}

function labelList(labels, m, at, count) {
  const out = new Array(count);
  for (let k = 0; k < count; ++k) out[k] = labels[m[at + k]] ?? null;
  return out;
}

// Records are made by `new Record()`: a plain object (its prototype is
// Object.prototype) whose map V8 sizes for the members records get, so that
// adding them does not grow its storage again and again as {} would.
function Record() {}
Record.prototype = Object.prototype;

function originField(number) {
  let field = originFields[number];
  if (field === undefined) {
    field = native.originField(number);
    originFields[number] = field;
  }
  return field;
}

function origins(s, m, at) {
  const count = m[at];
  const out = new Array(count);
  for (let k = 0, p = at + 1; k < count; ++k, p += 10) {
    out[k] = {
      field: originField(m[p]),
      value: s.slice(m[p + 1], m[p + 2]),
      text: s.slice(m[p + 3], m[p + 4]),
      start: m[p + 5],
      end: m[p + 6],
      byteStart: m[p + 7],
      byteEnd: m[p + 8],
      confidence: m[p + 9],
    };
  }
  return out;
}

// The record at index b of `m`.
function decode(s, m, b) {
  const shape = shapeOf(m[b]);
  const record = new Record();
  for (let k = 0, p = b + 3; k < shape.length; ++k, p += 3) {
    const i = shape[k];
    let value;
    switch (kinds[i]) {
      case 0: value = s.slice(m[p], m[p + 1]); break;
      case 1: value = m[p] < 0 ? null : s.slice(m[p], m[p + 1]); break;
      case 2: value = m[p + 1] === 1 ? m[p] : null; break;
      case 3: value = m[p]; break;
      case 4: value = m[p] === 1; break;
      case 5: value = m[p] >= 0 ? labelLists[i][m[p]] : m[p] === -1 ? null : s.slice(m[p + 1], m[p + 2]); break;
      case 6: value = texts(s, m, b + m[p], m[p + 1]); break;
      default: value = labelList(labelLists[i], m, b + m[p], m[p + 1]); break;
    }
    record[keys[i]] = value;
  }
  if (m[b + 2] !== 0) record.origins = origins(s, m, b + m[b + 2]);
  return record;
}

// Called by the addon with each chunk of a batch that is done.
function decodeChunk(s, m, records, first, count) {
  for (let k = 0, b = 0; k < count; ++k) {
    records[first + k] = decode(s, m, b);
    b += m[b + 1];
  }
}
native.setDecoder(decodeChunk);

module.exports = { decode, description };
