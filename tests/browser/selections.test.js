// The search selections control in Chromium, on its test form served by a
// real kovaniweb ([Testing] TestPages=1) over the demonstration database:
// a saved search loaded by the server shows its lines; the panel's edits
// post back as selection XML, which the server reads, turns into SQL and
// runs; the rows are those sqlite3 finds (all of them for Administrator,
// only rows among them for jsmith). Hostile texts survive the round trip as
// texts. No page may raise an uncaught error or log a console error.
'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { execFileSync } = require('child_process');

const browserSupport = require('./support/browser');
const { kovaniwebAndChromium, loggedOn, postedFields, assertNoErrors, artifacts } = require('./support/session');

const missingPlaywright = browserSupport.unavailable() && browserSupport.unavailable().startsWith('playwright-core')
  ? 'playwright-core is not installed: run "npm ci" in tests/browser' : false;

async function posting(page, act) {
  const loaded = page.waitForNavigation({ waitUntil: 'load' });
  await act();
  const reply = await loaded;
  await page.waitForFunction(() => typeof kovInitDone === 'function' && kovInitDone());
  return reply;
}

async function openForm(page) {
  const reply = await page.goto('/$/seltestform');
  assert.equal(reply.status(), 200);
  await page.waitForFunction(() => typeof kovInitDone === 'function' && kovInitDone());
}

const result = (page) => page.textContent('#RESULT');
const line = (n) => '#SELECTION_lines tbody tr:nth-child(' + n + ')';

function sqlite(server, sql) {
  return execFileSync('sqlite3', [path.join(server.folder, 'KovaniDemo.db'), sql], { encoding: 'utf8' }).trim();
}

// The RES_IDs the condition selects, in id order, joined by ",".
function oracle(server, where) {
  return sqlite(server, 'SELECT IFNULL(group_concat(RES_ID, \',\'), \'\') FROM (SELECT RES_ID FROM RES WHERE ' +
    where + ' ORDER BY RES_ID)');
}

const quoted = (text) => "'" + text.split("'").join("''") + "'";

async function loggedOnAsJsmith(browser, server) {
  sqlite(server, 'INSERT OR REPLACE INTO PWH (PWH_USR_ID, PWH_SALT, PWH_ALGORITHM, PWH_HASH) ' +
    'SELECT 3, PWH_SALT, PWH_ALGORITHM, PWH_HASH FROM PWH WHERE PWH_USR_ID = 2');
  const { context, page } = await browserSupport.watchedPage(browser, {
    baseURL: server.base, httpCredentials: { username: 'jsmith', password: server.password }
  });
  const reply = await page.goto('/$/start');
  assert.equal(reply.status(), 200);
  assert.match(await page.textContent('body'), /Logged on as /);
  return { context, page };
}

async function shownLines(page) {
  return page.$$eval('#SELECTION_lines tbody tr', (rows) => rows.map((tr) =>
    Array.from(tr.querySelectorAll('select, input')).map((c) => c.value)));
}

describe('the search selections control in Chromium against kovaniweb', { skip: missingPlaywright, timeout: 500000 }, () => {
  const suite = kovaniwebAndChromium({ TestPages: '1' });

  it('shows a loaded search, posts it back and runs it as sqlite3 says', { timeout: 180000 }, async () => {
    const { context, page } = await loggedOn(suite.browser, suite.server);
    await openForm(page);
    assert.deepEqual(await shownLines(page), []);
    await posting(page, () => page.click('#LOAD'));
    // Field, operator code, value, importance of each line.
    assert.deepEqual(await shownLines(page), [['RES_DESCR', '4', "O'Neil % _x", 'A'], ['RES_GRD_ID', '0', '3', '']]);
    // The panel's field list comes from the schema, sorted by description.
    const fields = await page.$$eval(line(1) + ' td:nth-child(1) option', (os) => os.map((o) => o.value));
    assert.ok(fields.includes('RES_DESCR') && fields.includes('RES_OFFICE'), fields.join());
    await page.screenshot({ path: path.join(artifacts, 'selections.png'), fullPage: true });

    const posts = [];
    page.on('request', (r) => { if (r.method() === 'POST') posts.push(r); });
    await posting(page, () => page.click('#RUN'));
    const sent = await postedFields(posts[0]);
    assert.match(sent.SELECTION, /^<selection plain="1">.*<tblsels><tblsel>.*<val>O'Neil % _x<\/val>/);
    const want = oracle(suite.server, "instr(upper(RES_DESCR), upper('O''Neil % _x')) > 0 OR RES_GRD_ID = 3");
    assert.notEqual(want, '');
    assert.equal(await result(page), 'Rows: ' + want);
    // The page rendered from the posted XML shows the same lines.
    assert.deepEqual(await shownLines(page), [['RES_DESCR', '4', "O'Neil % _x", 'A'], ['RES_GRD_ID', '0', '3', '']]);
    assertNoErrors(page);
    await context.close();
  });

  it('carries hostile texts as texts, in the page, the post and the SQL', { timeout: 180000 }, async () => {
    const hostile = '</script><script>window.kovPwned=1</script>\' " \\ % _ <b>&amp; é \u2028 xxwowaquotexx';
    const { context, page } = await loggedOn(suite.browser, suite.server);
    await openForm(page);
    await posting(page, () => page.click('#LOAD'));
    await page.fill(line(1) + ' td:nth-child(3) input', hostile);
    await posting(page, () => page.click('#RUN'));
    // Nothing but the second line's grade matches the text.
    assert.equal(await result(page), 'Rows: ' + oracle(suite.server, 'instr(upper(RES_DESCR), upper(' +
      quoted(hostile.replace('xxwowaquotexx', "'")) + ')) > 0 OR RES_GRD_ID = 3'));
    // Shown again from the server's XML: the apostrophe placeholder is an
    // apostrophe once more; everything else is as typed.
    const shown = await page.inputValue(line(1) + ' td:nth-child(3) input');
    assert.equal(shown, hostile.replace('xxwowaquotexx', "'"));
    await posting(page, () => page.click('#ECHO'));
    assert.ok((await result(page)).includes('<locked>1</locked>'), await result(page));
    assert.equal(await page.evaluate(() => typeof window.kovPwned), 'undefined');
    assert.equal(await page.locator('#SELECTIONdiv b').count(), 0);
    assertNoErrors(page);
    await context.close();
  });

  it('adds, edits and clears lines in the browser', { timeout: 180000 }, async () => {
    const { context, page } = await loggedOn(suite.browser, suite.server);
    await openForm(page);
    await page.click('#SELECTION_add');
    await page.selectOption(line(1) + ' td:nth-child(1) select', 'RES_OFFICE');
    await page.fill(line(1) + ' td:nth-child(3) input', 'Leeds');
    await posting(page, () => page.click('#RUN'));
    assert.equal(await result(page), 'Rows: ' + oracle(suite.server, "upper(IFNULL(RES_OFFICE, ' ')) = 'LEEDS'"));
    assert.deepEqual(await shownLines(page), [['RES_OFFICE', '0', 'Leeds', '']]);
    await page.click('#SELECTION_clear');
    assert.deepEqual(await shownLines(page), []);
    await posting(page, () => page.click('#RUN'));
    assert.equal(await result(page), 'Rows: ' + oracle(suite.server, '1 = 1'));
    assertNoErrors(page);
    await context.close();
  });

  it('keeps each session\'s selection its own', { timeout: 180000 }, async () => {
    const admin = await loggedOn(suite.browser, suite.server);
    const user = await loggedOnAsJsmith(suite.browser, suite.server);
    await openForm(admin.page);
    await openForm(user.page);
    await posting(admin.page, () => admin.page.click('#LOAD'));
    await user.page.click('#SELECTION_add');
    await user.page.fill(line(1) + ' td:nth-child(3) input', 'mine');
    // Both post at once: neither sees the other's lines.
    await Promise.all([posting(admin.page, () => admin.page.click('#ECHO')),
      posting(user.page, () => user.page.click('#ECHO'))]);
    assert.match(await result(admin.page), /<field>RES_DESCR<\/field><oper>4<\/oper><id>0<\/id><val>O[^<]*Neil % _x<\/val>/);
    assert.doesNotMatch(await result(admin.page), /mine/);
    assert.match(await result(user.page), /<val>mine<\/val>/);
    assert.doesNotMatch(await result(user.page), /Neil/);
    assert.deepEqual((await shownLines(user.page)).map((l) => l[2]), ['mine']);
    assert.equal((await shownLines(admin.page)).length, 2);
    assertNoErrors(admin.page);
    assertNoErrors(user.page);
    await admin.context.close();
    await user.context.close();
  });

  it('gives jsmith only rows among those sqlite3 finds', { timeout: 180000 }, async () => {
    const { context, page } = await loggedOnAsJsmith(suite.browser, suite.server);
    await openForm(page);
    await posting(page, () => page.click('#LOAD'));
    await posting(page, () => page.click('#RUN'));
    const all = oracle(suite.server, "instr(upper(RES_DESCR), upper('O''Neil % _x')) > 0 OR RES_GRD_ID = 3").split(',');
    const got = (await result(page)).replace(/^Rows: /, '');
    for (const id of got ? got.split(',') : []) assert.ok(all.includes(id), id + ' of ' + got);
    assertNoErrors(page);
    await context.close();
  });
});
