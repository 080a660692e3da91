'use strict';
// Errors carry a stable `code` callers can test, as Node.js's own do.

function codedError(Type, code, message) {
  const error = new Type(message);
  error.code = code;
  return error;
}

function invalidArgument(message) {
  return codedError(TypeError, 'VELNOR_INVALID_ARGUMENT', message);
}

function invalidValue(message) {
  return codedError(RangeError, 'VELNOR_INVALID_ARGUMENT', message);
}

function describe(value) {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'an array';
  return typeof value === 'object' ? 'an object' : `${typeof value} ${String(value).slice(0, 40)}`;
}

module.exports = { codedError, invalidArgument, invalidValue, describe };
