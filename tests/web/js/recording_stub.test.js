// The recording stub and its runner, as the server's tests use them: the
// statements a page writes are run in Node and what they did with the
// library's globals is read back.
'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const vm = require('vm');

const RUNNER = path.join(__dirname, 'run_recorded.js');

// Runs the scripts through the runner; { status, entries, stderr }.
function recorded(scripts, defines = []) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kov_stub_'));
  try {
    const files = scripts.map((text, i) => {
      const file = path.join(folder, 'script' + i + '.js');
      fs.writeFileSync(file, text);
      return file;
    });
    const args = [RUNNER].concat(...defines.map((d) => ['--define', d]), files);
    const run = spawnSync(process.execPath, args, { encoding: 'utf8' });
    const entries = run.stdout.split('\n').filter((l) => l).map((l) => JSON.parse(l));
    return { status: run.status, entries, stderr: run.stderr };
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

describe('the recording stub', () => {
  it('records calls, constructions and sets of an init block, after every script file', () => {
    const once = 'function _dateChangeX(s) {}\n';
    const init = [
      "window.addEventListener('load', function () {",
      "DP = AddDatePicker('X_dp', 0, 120, 0, 5);",
      "rGetObj('X').appendChild(DP.divObj);",
      'DP.setExecAfterSetValue(_dateChangeX);',
      "setControlVal(DP, -1, '1/2/2024');",
      "PL = new KovWebPlanner('PLANNER', 10, 20);",
      'PL.width = getCompWidthFromWin(\'PLANNER\') - 10;',
      'kovFnvAccess.fnvBrq = "yes";',
      "DLGIWCL.IWSetVisible(false);",
      '});'
    ].join('\n');
    const run = recorded([init, once], ['DLGIWCL']);
    assert.equal(run.status, 0, run.stderr);
    assert.deepEqual(run.entries, [
      { op: 'call', path: 'AddDatePicker', args: ['X_dp', 0, 120, 0, 5] },
      { op: 'call', path: 'rGetObj', args: ['X'] },
      { op: 'call', path: 'rGetObj().appendChild', args: [{ ref: 'AddDatePicker().divObj' }] },
      { op: 'call', path: 'AddDatePicker().setExecAfterSetValue', args: [{ fn: '_dateChangeX' }] },
      { op: 'call', path: 'setControlVal', args: [{ ref: 'AddDatePicker()' }, -1, '1/2/2024'] },
      { op: 'new', path: 'KovWebPlanner', args: ['PLANNER', 10, 20], instance: 'KovWebPlanner#1' },
      { op: 'call', path: 'getCompWidthFromWin', args: ['PLANNER'] },
      // Arithmetic on a recorder's result has no number to record.
      { op: 'set', path: 'KovWebPlanner#1.width', value: 'NaN' },
      { op: 'set', path: 'kovFnvAccess.fnvBrq', value: 'yes' },
      { op: 'call', path: 'DLGIWCL.IWSetVisible', args: [false] }
    ]);
  });

  it('fails a statement that names a global the library does not have', () => {
    const table = [
      ["window.addEventListener('load', function () { noSuchLibraryFunction(1); });", /ReferenceError: noSuchLibraryFunction is not defined/],
      ['SubmitClickConfirm(\'A\', \'\', false, \'\'', /SyntaxError/],
      ["NOTDEFINEDIWCL.IWSetVisible(true);", /ReferenceError: NOTDEFINEDIWCL is not defined/]
    ];
    for (const [script, error] of table) {
      const run = recorded([script]);
      assert.equal(run.status, 1, script);
      assert.match(run.stderr, error, script);
    }
  });

  it('leaves a global the page already has as it is', () => {
    const context = { real: 0 };
    context.window = context;
    context.rGetObj = function () { context.real += 1; return 'element'; };
    vm.createContext(context);
    vm.runInContext(fs.readFileSync(path.join(__dirname, 'recording_stub.js'), 'utf8'), context);
    vm.runInContext("rGetObj('A'); AddDatePicker('B');", context);
    assert.equal(context.real, 1);
    assert.deepEqual(JSON.parse(JSON.stringify(context.KovRecorder.log)),
      [{ op: 'call', path: 'AddDatePicker', args: ['B'] }]);
  });
});
