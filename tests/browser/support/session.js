// A browser context logged on to the test's kovaniweb through "/$/start"
// with the demonstration database's administrator, the page watched for
// errors (see browser.js).
'use strict';
const assert = require('node:assert/strict');
const { before, after } = require('node:test');
const fs = require('fs');
const { execFileSync } = require('child_process');
const path = require('path');
const browserSupport = require('./browser');
const { startKovaniweb } = require('./kovaniweb');

// Where the tests keep their screenshots.
const artifacts = process.env.KOV_ARTIFACT_DIR || path.join(__dirname, '..', 'artifacts');

// Called in a suite's body: before its tests, a kovaniweb of the suite's own
// (with `globalSettings` in its KovaniGlobal.ini, the test pages of
// tests/browser/pages under "Files/test") and Chromium; both ended after
// them. Returns { server, browser }, filled once they run.
function kovaniwebAndChromium(globalSettings = {}) {
  const suite = { server: null, browser: null };
  before(async () => {
    const reason = browserSupport.unavailable();
    if (reason) throw new Error(reason);
    fs.mkdirSync(artifacts, { recursive: true });
    suite.server = await startKovaniweb(path.join(__dirname, '..', 'pages'), globalSettings);
    suite.browser = await browserSupport.launch();
  });
  after(async () => {
    if (suite.browser) await suite.browser.close();
    if (suite.server) await suite.server.stop();
  });
  return suite;
}

// Resolves { context, page, session } with the session id of the session
// cookie, which must be HttpOnly.
async function loggedOn(browser, server) {
  const { context, page } = await browserSupport.watchedPage(browser, {
    baseURL: server.base,
    httpCredentials: { username: 'Administrator', password: server.password }
  });
  const reply = await page.goto('/$/start');
  assert.equal(reply.status(), 200);
  assert.match(await page.textContent('body'), /Logged on as /);
  const cookie = (await context.cookies()).find((c) => c.name === 'IW_CustomTrackID_' + server.port);
  assert.ok(cookie && cookie.value, 'the log-on set the session cookie');
  assert.equal(cookie.httpOnly, true);
  return { context, page, session: cookie.value };
}

// Resolves { context, page } logged on as jsmith, who is given
// Administrator's password in the server's database first.
async function loggedOnAsJsmith(browser, server) {
  execFileSync('sqlite3', [path.join(server.folder, 'KovaniDemo.db'),
    'INSERT OR REPLACE INTO PWH (PWH_USR_ID, PWH_SALT, PWH_ALGORITHM, PWH_HASH) ' +
    'SELECT 3, PWH_SALT, PWH_ALGORITHM, PWH_HASH FROM PWH WHERE PWH_USR_ID = 2']);
  const { context, page } = await browserSupport.watchedPage(browser, {
    baseURL: server.base, httpCredentials: { username: 'jsmith', password: server.password }
  });
  const reply = await page.goto('/$/start');
  assert.equal(reply.status(), 200);
  assert.match(await page.textContent('body'), /Logged on as /);
  return { context, page };
}

// Runs `body` with resource `resId` stored under `name` (sqlite3 on the
// server's database), and puts its demonstration name back however it ends.
// The name reaches a session at its log-on.
async function withResourceName(server, resId, name, original, body) {
  const db = path.join(server.folder, 'KovaniDemo.db');
  const store = (text) => execFileSync('sqlite3', [db, "UPDATE RES SET RES_DESCR = '" + text.replace(/'/g, "''") +
    "' WHERE RES_ID = " + Number(resId)]);
  store(name);
  try {
    await body();
  } finally {
    store(original);
  }
}

// Runs `act`, which posts the page, and waits until the page that comes
// back has started.
async function posting(page, act) {
  const loaded = page.waitForNavigation({ waitUntil: 'load' });
  await act();
  await loaded;
  await page.waitForFunction(() => typeof kovInitDone === 'function' && kovInitDone());
}

// The fields of a posted multipart or URL-encoded body, by name.
async function postedFields(request) {
  const body = request.postDataBuffer() || Buffer.alloc(0);
  const type = request.headers()['content-type'] || '';
  if (type.startsWith('application/x-www-form-urlencoded')) {
    return Object.fromEntries(new URLSearchParams(body.toString('utf8')));
  }
  const form = await new Response(body, { headers: { 'content-type': type } }).formData();
  return Object.fromEntries(form.entries());
}

function assertNoErrors(page) {
  assert.deepEqual(page.kovErrors, [], 'the page reported errors');
}

module.exports = { artifacts, kovaniwebAndChromium, loggedOn, loggedOnAsJsmith, posting, withResourceName, postedFields, assertNoErrors };
