// The test form of the portal's own controls in Chromium, served by a real
// kovaniweb ([Testing] TestPages=1) over the demonstration database: the
// client grid shows the resources the user may read and posts its edits;
// a link tab posts its key with parameters and the server selects it; the
// input dialog opens, drags (its place posted back) and closes; the action
// bar's actions post their names, ask their confirmation or run their
// scripts; "Book" is enabled only while its condition holds. No page may
// raise an uncaught error or log a console error.
'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { execFileSync } = require('child_process');
const fs = require('fs');

const browserSupport = require('./support/browser');
const { artifacts, kovaniwebAndChromium, loggedOn, postedFields, assertNoErrors } = require('./support/session');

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
  const reply = await page.goto('/$/ctltestform');
  assert.equal(reply.status(), 200);
  await page.waitForFunction(() => typeof kovInitDone === 'function' && kovInitDone());
}

const result = (page) => page.textContent('#RESULT');

// The resources of the demonstration database, by RES_ID, read with the
// sqlite3 program from the database the test's kovaniweb made.
function databaseOf(folder) {
  for (const entry of fs.readdirSync(folder, { withFileTypes: true, recursive: true })) {
    if (!entry.isFile()) continue;
    const file = path.join(entry.path || entry.parentPath || folder, entry.name);
    const head = Buffer.alloc(16);
    const fd = fs.openSync(file, 'r');
    const read = fs.readSync(fd, head, 0, 16, 0);
    fs.closeSync(fd);
    if (read === 16 && head.toString('latin1') === 'SQLite format 3\u0000') return file;
  }
  throw new Error('no SQLite database in ' + folder);
}

function resourcesOf(server) {
  const out = execFileSync('sqlite3', ['-separator', '\t', databaseOf(server.folder),
    'SELECT RES_DESCR, IFNULL(RES_OFFICE, \'\') FROM RES ORDER BY RES_ID'], { encoding: 'utf8' });
  return out.trimEnd().split('\n').map((line) => line.split('\t'));
}

describe('the portal controls\' test form in Chromium against kovaniweb', { skip: missingPlaywright, timeout: 500000 }, () => {
  const suite = kovaniwebAndChromium({ TestPages: '1' });

  it('shows the grid of the resources and posts its edits back', { timeout: 180000 }, async () => {
    const { context, page } = await loggedOn(suite.browser, suite.server);
    await openForm(page);
    const rows = await page.$$eval('#RESGRID_table tbody tr', (trs) => trs.map((tr) =>
      Array.from(tr.cells).map((td) => (td.querySelector('input') ? td.querySelector('input').value : td.textContent))));
    assertNoErrors(page);
    const expected = resourcesOf(suite.server);
    assert.ok(expected.length >= 8, 'the demonstration database has its resources');
    assert.deepEqual(rows, expected.map((r, i) => [String(i + 1), r[0], r[1]]));
    // The header: the position column, two columns, the hidden one not sent.
    assert.deepEqual(await page.$$eval('#RESGRID_table thead th', (ths) => ths.map((th) => [th.textContent, th.title])),
      [['#', ''], ['Description', 'The Description'], ['Office "x"', 'The Office "x"']]);
    await page.screenshot({ path: path.join(artifacts, 'webctl_form.png'), fullPage: true });

    // An edit of the second row's office, with text that must survive XML.
    const posts = [];
    page.on('request', (r) => { if (r.method() === 'POST') posts.push(r); });
    await page.fill('#RESGRID_table tbody tr:nth-child(2) input', 'Leeds <&> "q"');
    await posting(page, () => page.click('#SAVE'));
    const sent = await postedFields(posts[0]);
    assert.match(sent.RESGRID, /^<grid><rowCount>\d+<\/rowCount><row0>/);
    const edited = expected.map((r, i) => (i === 1 ? [r[0], 'Leeds <&> "q"'] : r));
    assert.equal(await result(page), 'Grid: ' + edited.map((r) => r[0] + '=' + r[1] + ';').join(''));
    // The page rendered again shows the edited grid, the database untouched.
    assert.equal(await page.inputValue('#RESGRID_table tbody tr:nth-child(2) input'), 'Leeds <&> "q"');
    assert.deepEqual(resourcesOf(suite.server), expected);
    assertNoErrors(page);
    await context.close();
  });

  it('posts back and shows again texts that would end a script or open markup', { timeout: 180000 }, async () => {
    // An office typed by the user that tries to leave the script literal,
    // the script element or the attribute it lands in when the page is
    // rendered again from the posted grid XML (the way the database's
    // texts reach the page too).
    const hostile = '</script><script>window.kovPwned=1</script>\' " \\ \u2028 &amp; <img src=x onerror="window.kovPwned=2">';
    const { context, page } = await loggedOn(suite.browser, suite.server);
    await openForm(page);
    const office = '#RESGRID_table tbody tr:nth-child(1) input';
    await page.fill(office, hostile);
    await posting(page, () => page.click('#SAVE'));
    assert.ok((await result(page)).startsWith('Grid: Administrator=' + hostile + ';'), await result(page));
    assert.equal(await page.inputValue(office), hostile);
    // Posted once more unchanged, it still arrives whole.
    await posting(page, () => page.click('#SAVE'));
    assert.equal(await page.inputValue(office), hostile);
    assert.equal(await page.evaluate(() => typeof window.kovPwned), 'undefined');
    assert.equal(await page.locator('img[src=x]').count(), 0);
    assertNoErrors(page);
    await context.close();
  });

  it('shows a message box once on the page rendered after the action', { timeout: 180000 }, async () => {
    const { context, page } = await loggedOn(suite.browser, suite.server);
    await openForm(page);
    const messages = [];
    page.on('dialog', (d) => { messages.push(d.message()); d.accept(); });
    await posting(page, () => page.click('#SAY'));
    assert.deepEqual(messages, ['Saved <b>O\'Brien\'s</b> "list"\n</script>']);
    // The next render shows it no more.
    await posting(page, () => page.click('#SAVE'));
    assert.equal(messages.length, 1);
    assertNoErrors(page);
    await context.close();
  });

  it('sorts the extended grid by a header click and chooses a row', { timeout: 180000 }, async () => {
    const { context, page } = await loggedOn(suite.browser, suite.server);
    await openForm(page);
    const seen = await page.evaluate(() => {
      const box = document.createElement('div');
      box.id = 'EXTdiv';
      document.body.appendChild(box);
      const grid = new KovExtWebGrid('EXT');
      grid.createComps();
      grid.addColumn('Name', '50%', false, false, 0, colAlignLeft, false, false, '');
      grid.addColumn('Hours', '50%', false, false, 0, colAlignRight, false, false, '');
      grid.setGridDataFromXml('<grid><rowCount>3</rowCount>' +
        '<row0><cell0><type>0</type><value>Bea</value></cell0><cell1><type>0</type><value>12</value></cell1></row0>' +
        '<row1><cell0><type>0</type><value>Ann</value></cell0><cell1><type>0</type><value>7</value></cell1></row1>' +
        '<row2><cell0><type>0</type><value>Cy &lt;x&gt;</value></cell0><cell1><type>0</type><value>100</value></cell1></row2></grid>');
      const names = () => Array.from(document.querySelectorAll('#EXT_table tbody tr td:first-child')).map((td) => td.textContent);
      const out = { start: names() };
      const headers = document.querySelectorAll('#EXT_table thead th');
      headers[1].click();
      out.byHours = names();
      headers[1].click();
      out.byHoursDown = names();
      headers[0].click();
      out.byName = names();
      let chosen = null;
      grid.onRowSelected = (g, i) => { chosen = g.getCellValue(i, 0); };
      document.querySelectorAll('#EXT_table tbody tr')[1].click();
      out.chosen = chosen;
      out.marked = document.querySelectorAll('#EXT_table tbody tr.selected').length;
      out.xml = grid.getGridXml();
      return out;
    });
    assert.deepEqual(seen.start, ['Bea', 'Ann', 'Cy <x>']);
    assert.deepEqual(seen.byHours, ['Ann', 'Bea', 'Cy <x>']);
    assert.deepEqual(seen.byHoursDown, ['Cy <x>', 'Bea', 'Ann']);
    assert.deepEqual(seen.byName, ['Ann', 'Bea', 'Cy <x>']);
    assert.equal(seen.chosen, 'Bea');
    assert.equal(seen.marked, 1);
    assert.match(seen.xml, /^<grid><rowCount>3<\/rowCount><row0><cell0><type>0<\/type><value>Ann<\/value>/);
    assert.match(seen.xml, /<value>Cy &lt;x&gt;<\/value>/);
    assertNoErrors(page);
    await context.close();
  });

  it('keeps two sessions\' grid edits apart', { timeout: 180000 }, async () => {
    const first = await loggedOn(suite.browser, suite.server);
    const second = await loggedOn(suite.browser, suite.server);
    assert.notEqual(first.session, second.session);
    await openForm(first.page);
    await openForm(second.page);
    const office = '#RESGRID_table tbody tr:nth-child(1) input';
    await first.page.fill(office, 'First edit');
    await second.page.fill(office, 'Second edit');
    await posting(second.page, () => second.page.click('#SAVE'));
    await posting(first.page, () => first.page.click('#SAVE'));
    assert.match(await result(first.page), /^Grid: Administrator=First edit;/);
    assert.match(await result(second.page), /^Grid: Administrator=Second edit;/);
    // A fresh form of the second session reads the rows again.
    await openForm(second.page);
    assert.equal(await second.page.inputValue(office), resourcesOf(suite.server)[0][1]);
    assert.equal(await first.page.inputValue(office), 'First edit');
    assertNoErrors(first.page);
    assertNoErrors(second.page);
    await first.context.close();
    await second.context.close();
  });

  it('posts a link tab\'s key with its parameters and selects its tab', { timeout: 180000 }, async () => {
    const { context, page } = await loggedOn(suite.browser, suite.server);
    await openForm(page);
    // The hidden tab is not drawn; the others keep their keys.
    assert.deepEqual(await page.$$eval('#TABS li a', (as) => as.map((a) => [a.id, a.textContent])),
      [['LINKINDEX0_TABS', 'Summary'], ['LINKINDEX2_TABS', 'D\u00e9tails <b>'], ['LINKINDEX3_TABS', 'Right']]);
    assert.equal(await page.locator('#TABS b').count(), 0);
    assert.equal(await page.getAttribute('#current a', 'id'), 'LINKINDEX0_TABS');
    const posts = [];
    page.on('request', (r) => { if (r.method() === 'POST') posts.push(r); });
    await posting(page, () => page.click('#LINKINDEX2_TABS'));
    assert.equal(await result(page), 'Tab: D\u00e9tails <b>|cleartrail=1');
    assert.equal(await page.getAttribute('#current a', 'id'), 'LINKINDEX2_TABS');
    const fields = await postedFields(posts[0]);
    assert.deepEqual([fields.kovAction, fields.kovActionParam], ['TABS', 'LINKINDEX2::::cleartrail=1']);

    // Parameters with an apostrophe and non-ASCII text, as the page script
    // encodes them, arrive decoded.
    await posting(page, () => page.evaluate(() => saveChangesPrompt('TABS',
      'LINKINDEX3::::who=' + kovLinkTabParam("O'Brien \u00e9\u4e2d") + ',empty=')));
    assert.equal(await result(page), "Tab: Right|who=O'Brien \u00e9\u4e2d,empty=");
    // With unsaved changes the user is asked; declining posts nothing.
    page.once('dialog', (d) => d.dismiss());
    await page.evaluate(() => kovSetPageChanged(true));
    assert.equal(await page.evaluate(() => saveChangesPrompt('TABS', 'LINKINDEX0::::cleartrail=1')), false);
    assert.equal(await page.getAttribute('#current a', 'id'), 'LINKINDEX3_TABS');
    // A key whose number is not a number is refused and changes nothing.
    const refused = page.waitForNavigation({ waitUntil: 'load' });
    await page.evaluate(() => SubmitClickConfirm('TABS', 'LINKINDEXx', false, ''));
    assert.equal((await refused).status(), 400);
    assert.deepEqual(page.kovErrors.filter((e) => !/status of 400|\/favicon\.ico\)$/.test(e)), []);
    await context.close();
  });

  it('opens the input dialog, drags it, posts its value and place, and closes it', { timeout: 180000 }, async () => {
    const { context, page } = await loggedOn(suite.browser, suite.server);
    await openForm(page);
    const dialog = page.locator('#NAMEDLG');
    assert.equal(await dialog.isVisible(), false);
    assert.equal(await page.textContent('#dlgTitleNAMEDLG'), 'Search name');
    // "Open dialog" runs its script: the dialog shows over a modal layer
    // with the focus in its field.
    await page.click('#ACTBARact1');
    assert.equal(await dialog.isVisible(), true);
    assert.equal(await page.locator('#NAMEDLG_modal').isVisible(), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'SINGLEINPUTINPUTFIELD');
    // Dragged by its header by (+120, +45).
    const head = await page.locator('#spanHeadNAMEDLG').boundingBox();
    await page.mouse.move(head.x + 40, head.y + 10);
    await page.mouse.down();
    await page.mouse.move(head.x + 100, head.y + 30, { steps: 4 });
    await page.mouse.move(head.x + 160, head.y + 55, { steps: 4 });
    await page.mouse.up();
    assert.deepEqual(await page.evaluate(() => [rGetObj('NAMEDLG').style.left, rGetObj('NAMEDLG').style.top,
      rGetObj('SINGLEINDIALOGPOSLEFT').value, rGetObj('SINGLEINDIALOGPOSTOP').value]),
    ['420px', '105px', '420', '105']);
    await page.screenshot({ path: path.join(artifacts, 'webctl_dialog.png'), fullPage: true });
    // Escape closes it; Enter in the field chooses OK, which posts.
    await page.keyboard.press('Escape');
    assert.equal(await dialog.isVisible(), false);
    assert.equal(await page.locator('#NAMEDLG_modal').isVisible(), false);
    await page.click('#ACTBARact1');
    await page.fill('#SINGLEINPUTINPUTFIELD', 'My search \u00e9');
    await posting(page, () => page.press('#SINGLEINPUTINPUTFIELD', 'Enter'));
    assert.equal(await result(page), 'Dialog: My search \u00e9|420,105');
    // Rendered again hidden; Cancel hides it without a post.
    assert.equal(await dialog.isVisible(), false);
    await page.click('#ACTBARact1');
    await page.click('#SINGLEINPUTCANCELBUTTON');
    assert.equal(await dialog.isVisible(), false);
    // The help link of its header opens the help file in a window of its own.
    const popup = page.waitForEvent('popup');
    await page.click('#ACTBARact1');
    await page.click('#d2NAMEDLG .kovDialogHelp');
    const help = await popup;
    await help.waitForURL(/\/help\//);
    assert.match(help.url(), /\/Files\/static\/help\/search%20%3Chelp%3E\.html$/);
    await help.close();
    // The status dialog's rotation lights one arrow after the other. The
    // first step and the arrows are read in one go: the rotation moves on
    // by itself every 100 ms, which a slow machine can take between two
    // calls from here.
    const arrows = await page.evaluate(() => {
      rotateImages();
      return [0, 1].map((i) => document.getElementById('STATUSDIALOGIMG' + i).getAttribute('src'));
    });
    assert.match(arrows[0], /lightbluerightarrow\.gif$/);
    assert.doesNotMatch(arrows[1], /lightbluerightarrow\.gif$/);
    assertNoErrors(page);
    await context.close();
  });

  it('posts the action bar\'s actions by name, asks confirmations and enables by condition', { timeout: 180000 }, async () => {
    const { context, page } = await loggedOn(suite.browser, suite.server);
    await openForm(page);
    assert.deepEqual(await page.$$eval('#ACTBAR_actDiv a', (as) => as.map((a) => [a.id, a.textContent, a.style.display !== 'none'])),
      [['ACTBARact0', 'Book', true], ['ACTBARact1', 'Open dialog', true], ['ACTBARact2', 'Delete', true],
        ['ACTBARact3', 'Hidden', false], ['ACTBARact4', 'Disabled', true]]);
    // "Book" is disabled until ALLOW is checked; the check box applies the
    // condition at once, both ways.
    const bookEnabled = () => page.evaluate(() => kovIsObjectEnabled(rGetObj('ACTBARact0')));
    assert.equal(await bookEnabled(), false);
    // Clicked all the same (the browser would let a user): nothing posts.
    await page.click('#ACTBARact0', { force: true });
    await page.click('#ACTBARact4', { force: true });
    assert.equal(await result(page), '');
    await page.check('#ALLOW');
    assert.equal(await bookEnabled(), true);
    await page.uncheck('#ALLOW');
    assert.equal(await bookEnabled(), false);
    // The second condition: a page flag.
    await page.check('#ALLOW');
    await page.evaluate(() => { kovTestBookingOpen = false; funcSetObjectEnabled_ACTBARact0(); });
    assert.equal(await bookEnabled(), false);
    await page.evaluate(() => { kovTestBookingOpen = true; funcSetObjectEnabled_ACTBARact0(); });
    assert.equal(await bookEnabled(), true);
    // A value given overrides the conditions.
    await page.evaluate(() => funcSetObjectEnabled_ACTBARact0(false));
    assert.equal(await bookEnabled(), false);
    await page.evaluate(() => funcSetObjectEnabled_ACTBARact0());

    const posts = [];
    page.on('request', (r) => { if (r.method() === 'POST') posts.push(r); });
    await page.evaluate(() => { rGetObj('ACTBAR').value = 'extra data'; });
    await posting(page, () => page.click('#ACTBARact0'));
    assert.equal(await result(page), 'Action: Book|extra data');
    const fields = await postedFields(posts[0]);
    assert.deepEqual([fields.kovAction, fields.kovActionParam], ['ACTBAR', 'Book']);
    // Declined, the confirmation posts nothing; accepted, the action posts.
    page.once('dialog', (d) => { assert.equal(d.message(), 'Delete it?'); d.dismiss(); });
    await page.click('#ACTBARact2');
    assert.equal(posts.length, 1);
    page.once('dialog', (d) => d.accept());
    await posting(page, () => page.click('#ACTBARact2'));
    assert.equal(await result(page), 'Action: Delete|');
    // A forged post: an action name and bar data made of markup and
    // quotes reach the page's handler as text and the page shows them so.
    const forged = '<img src=x onerror="window.kovPwned=1">\'</script>';
    await posting(page, () => page.evaluate((f) => {
      rGetObj('ACTBAR').value = f;
      SubmitClickConfirm('ACTBAR', f, false, '');
    }, forged));
    assert.equal(await result(page), 'Action: ' + forged + '|' + forged);
    assert.equal(await page.evaluate(() => typeof window.kovPwned), 'undefined');
    assertNoErrors(page);
    await context.close();
  });
});
