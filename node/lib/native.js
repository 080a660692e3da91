'use strict';
// Loads the compiled addon (scripts/build.js writes build/velnor.node).

const path = require('node:path');
const { codedError } = require('./errors');

const addonPath = path.join(__dirname, '..', 'build', 'velnor.node');

let addon;
try {
  addon = require(addonPath);
} catch (cause) {
  const error = codedError(Error, 'VELNOR_ADDON_MISSING',
    `the velnor addon cannot be loaded from ${addonPath} (${cause.message}); ` +
    'build it with `npm rebuild velnor` or `node scripts/build.js` in the package');
  error.cause = cause;
  throw error;
}

module.exports = addon;
