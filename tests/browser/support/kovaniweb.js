// A kovaniweb of the test's own: a program folder in a temporary folder
// (the programs hard-linked, the sample settings copied, the static files
// of www/ as "Files" with the test's own files under "Files/test"), a free
// port, started and waited for until it serves; the demonstration database
// is created by that first start. The paths come from the environment that
// CTest sets (see tests/browser/CMakeLists.txt).
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const readline = require('readline');

function requiredEnv(name) {
  const value = process.env[name];
  if (!value) throw new Error(name + ' is not set: run the browser tests through CTest');
  return value;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function place(src, dst) {
  try {
    fs.linkSync(src, dst);
  } catch (e) {
    fs.copyFileSync(src, dst);
  }
}

function setIniValue(file, key, value) {
  const text = fs.readFileSync(file, 'utf8');
  const pattern = new RegExp('^' + key.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '=.*$', 'gm');
  if (!text.match(pattern)) throw new Error(file + ' has no line ' + key + '=');
  fs.writeFileSync(file, text.replace(pattern, key + '=' + value));
}

// Starts kovaniweb; resolves { folder, port, base, password, filesDir, stop }.
// `globalSettings` are keys of KovaniGlobal.ini set to other values (such
// as { TestPages: '1' }, which serves the test form).
// The days kovaniweb's calendar is moved by (KOV_LOCAL_DATE_SHIFT) so that
// today falls in the demonstration seed's week on its own weekday, as the
// C++ tests move theirs: the database it builds on its first start then
// holds the seed's own dates, which the tests name.
function seedWeekShift() {
  const header = fs.readFileSync(path.join(requiredEnv('KOV_SOURCE_DIR'),
                                           'appserver/demo/demo_database.h'), 'utf8');
  const seedDay = Number(/kDemoSeedDay = (\d+);/.exec(header)[1]);
  const now = new Date();
  const today = Math.round((Date.UTC(now.getFullYear(), now.getMonth(), now.getDate()) -
                            Date.UTC(1899, 11, 30)) / 86400000);
  // Whole weeks, rounded towards the past.
  return -Math.floor((today - seedDay) / 7) * 7;
}

async function startKovaniweb(testFiles, globalSettings = {}) {
  const kovaniweb = requiredEnv('KOV_KOVANIWEB');
  const library = requiredEnv('KOV_KOVANISERVER_LIB');
  const source = requiredEnv('KOV_SOURCE_DIR');
  const work = process.env.KOV_WORK_DIR || os.tmpdir();
  fs.mkdirSync(work, { recursive: true });
  const port = await freePort();
  const folder = fs.mkdtempSync(path.join(work, 'browser_'));
  place(kovaniweb, path.join(folder, 'kovaniweb'));
  place(library, path.join(folder, path.basename(library)));
  fs.mkdirSync(path.join(folder, 'Config'));
  for (const name of ['Config/Kovani.ini', 'Config/kvplog.ini', 'KovaniGlobal.ini', 'Mobile.ini',
                      'RestServices.ini']) {
    fs.copyFileSync(path.join(source, 'config', name), path.join(folder, name));
  }
  fs.copyFileSync(path.join(source, 'appserver/demo/CalcFields.Txt'), path.join(folder, 'CalcFields.Txt'));
  setIniValue(path.join(folder, 'Config/Kovani.ini'), 'WebPort', String(port));
  for (const [key, value] of Object.entries(globalSettings)) {
    setIniValue(path.join(folder, 'KovaniGlobal.ini'), key, value);
  }
  const filesDir = path.join(folder, 'Files');
  fs.cpSync(path.join(source, 'www'), filesDir, { recursive: true });
  fs.cpSync(testFiles, path.join(filesDir, 'test'), { recursive: true });

  const env = Object.assign({}, process.env);
  delete env.KOVANI_SERVER_INI;
  delete env.KOVANI_PASSWORD;
  env.KOV_LOCAL_DATE_SHIFT = String(seedWeekShift());
  const proc = spawn(path.join(folder, 'kovaniweb'), [], { cwd: folder, env: env, stdio: ['ignore', 'pipe', 'pipe'] });
  const output = [];
  proc.stderr.on('data', (chunk) => output.push(chunk.toString()));
  const serving = 'Serving http://127.0.0.1:' + port + '/';
  await new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: proc.stdout });
    let done = false;
    lines.on('line', (line) => {
      output.push(line + '\n');
      if (!done && line.startsWith(serving)) {
        done = true;
        resolve();
      }
    });
    proc.on('exit', (code) => {
      if (!done) reject(new Error('kovaniweb ended with ' + code + ' before serving:\n' + output.join('')));
    });
  });
  const password = fs.readFileSync(path.join(folder, 'AdministratorPassword.txt'), 'utf8').split(/\r?\n/)[0].trim();

  async function stop() {
    if (proc.exitCode === null && proc.signalCode === null) {
      const ended = new Promise((resolve) => proc.once('exit', resolve));
      proc.kill('SIGTERM');
      const timer = setTimeout(() => proc.kill('SIGKILL'), 30000);
      await ended;
      clearTimeout(timer);
    }
    fs.rmSync(folder, { recursive: true, force: true });
  }

  return { folder, port, base: 'http://127.0.0.1:' + port, password, filesDir, output, stop };
}

module.exports = { startKovaniweb };
