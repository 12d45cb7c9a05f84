#!/usr/bin/env node
// Tests only: runs page scripts the server wrote against the recording
// stub, in Node, and prints what they did, one JSON entry a line.
//   node run_recorded.js [--define NAME]... SCRIPT_FILE...
// The scripts run in order in one context whose global is also `window`
// (as in a page); then the listeners they added for "DOMContentLoaded" and
// "load" run, so an init block runs as it would once the page has loaded.
// --define adds a recorder for one more global (such as a dialog's
// "...IWCL" object, which the page core makes in a browser). A script
// that fails (a syntax error, a global the library lacks) ends the run
// with status 1 and the error on standard error.
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');

function run(argv) {
  const defines = [];
  const files = [];
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === '--define') defines.push(argv[++i]);
    else files.push(argv[i]);
  }
  const listeners = { DOMContentLoaded: [], load: [] };
  const context = {
    console: console,
    addEventListener: function (type, fn) {
      if (listeners[type]) listeners[type].push(fn);
    },
    removeEventListener: function () {}
  };
  context.window = context;
  vm.createContext(context);
  const stub = path.join(__dirname, 'recording_stub.js');
  vm.runInContext(fs.readFileSync(stub, 'utf8'), context, { filename: stub });
  // The browser's own objects and timers, recorded too.
  context.KovRecorder.install(['document', 'setTimeout', 'setInterval', 'alert', 'confirm'].concat(defines));
  for (const file of files) vm.runInContext(fs.readFileSync(file, 'utf8'), context, { filename: file });
  for (const type of ['DOMContentLoaded', 'load']) for (const fn of listeners[type]) fn.call(context, { type: type });
  return context.KovRecorder.dump();
}

if (require.main === module) {
  try {
    const out = run(process.argv.slice(2));
    if (out) process.stdout.write(out + '\n');
  } catch (e) {
    process.stderr.write((e && e.stack) || String(e));
    process.stderr.write('\n');
    process.exit(1);
  }
}

module.exports = { run: run };
