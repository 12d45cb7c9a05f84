// The test form of every standard control in Chromium, served by a real
// kovaniweb ([Testing] TestPages=1) over the demonstration database: the
// page the server writes loads the script core and tells it where the
// call-back route and the time-out page are; every control posts back
// through SubmitClickConfirm and the server's answer shows what it
// received; a call-back answers behind the lock and shows a message; an
// upload goes through; stored hostile text renders as text; a dead
// session's call-back takes the window to the time-out page. No page may
// raise an uncaught error or log a console error.
'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');

const browserSupport = require('./support/browser');
const { artifacts, kovaniwebAndChromium, loggedOn, postedFields, assertNoErrors } = require('./support/session');

// The test form's stored text (a label, the check box's caption, a combo
// item, a grid cell), as the DOM holds it: the HTML parser reads CR LF as LF.
const STORED = '</script><b>x</b> "dq" \'sq\' back\\slash\nnext\u2028line';
// Text that breaks out of a script, an attribute or a literal if anything
// on its way escapes it wrongly.
const HOSTILE = '</script><script>window.__kovPwned = 1</script> "double" \'single\' back\\slash ' +
  'CR\rLF\nLS\u2028PS\u2029 <img src=x onerror="window.__kovPwned = 2"> &amp; \u00e9\u4e2d';
const TIMEOUT_PAGE = '/Files/static/html/sesstme.html';

const missingPlaywright = browserSupport.unavailable() && browserSupport.unavailable().startsWith('playwright-core')
  ? 'playwright-core is not installed: run "npm ci" in tests/browser' : false;

// Runs `act`, which posts the page, and waits until the page the server
// answers has loaded and run its init block; resolves the answer.
async function posting(page, act) {
  const loaded = page.waitForNavigation({ waitUntil: 'load' });
  await act();
  const reply = await loaded;
  await page.waitForFunction(() => typeof kovInitDone === 'function' && kovInitDone());
  return reply;
}

async function openTestForm(page) {
  const reply = await page.goto('/$/testform');
  assert.equal(reply.status(), 200);
  await page.waitForFunction(() => typeof kovInitDone === 'function' && kovInitDone());
}

async function result(page) {
  return page.textContent('#RESULT');
}

describe('the test form in Chromium against kovaniweb', { skip: missingPlaywright, timeout: 500000 }, () => {
  const suite = kovaniwebAndChromium({ TestPages: '1' });

  it('renders every standard control with the script core and stored text as text', { timeout: 180000 }, async () => {
    const { context, page, session } = await loggedOn(suite.browser, suite.server);
    await openTestForm(page);
    assert.equal(await page.title(), 'Controls');
    // The page settings name the server's own routes: the script guesses nothing.
    assert.deepEqual(await page.evaluate(() => [KovTimeoutURL, KovCallBackURL, KovXhr.timeoutUrl(),
      typeof SubmitClickConfirm, typeof kovCallBack, typeof showMessage, typeof dictionaryGet, getSessionID()]),
    [TIMEOUT_PAGE, '/kovcallback', TIMEOUT_PAGE, 'function', 'function', 'function', 'function', session]);
    for (const id of ['STORED', 'RESULT', 'NAME', 'TOKEN', 'BOX', 'INNER', 'AGREE', 'COLOUR', 'SAVE', 'AGAIN',
      'LOGO', 'DOC', 'SIDE', 'NOTESIDE', 'GRID', 'ECHO', 'QUIET', 'QUIT']) {
      assert.equal(await page.locator('#SUBMITFORM #' + id).count(), 1, id);
    }
    const seen = await page.evaluate(() => ({
      stored: rGetObj('STORED').textContent,
      agreeCaption: document.querySelector('label[for=AGREE]').textContent,
      storedItem: document.querySelector('#COLOUR option[value=stored]').textContent,
      cell: document.querySelectorAll('#GRID tbody td')[2].textContent,
      bold: document.querySelectorAll('b').length,
      logo: [rGetObj('LOGO').alt, rGetObj('LOGO').complete, rGetObj('LOGO').naturalWidth],
      controlObjects: [typeof NAMEIWCL, typeof BOXIWCL, typeof GRIDIWCL]
    }));
    assert.deepEqual(seen, {
      stored: STORED, agreeCaption: STORED, storedItem: STORED, cell: STORED, bold: 0,
      logo: ['Logo', true, 8], controlObjects: ['object', 'object', 'object']
    });
    await page.screenshot({ path: path.join(artifacts, 'test_form.png'), fullPage: true });
    assertNoErrors(page);
    await context.close();
  });

  it('posts every control back through SubmitClickConfirm; the server received each value', { timeout: 180000 }, async () => {
    const { context, page, session } = await loggedOn(suite.browser, suite.server);
    await openTestForm(page);
    const posts = [];
    page.on('request', (r) => { if (r.method() === 'POST') posts.push(r); });

    // A text input keeps no line ends; every other hostile character goes.
    const typed = HOSTILE.replace(/[\r\n]/g, '');
    await page.fill('#NAME', typed);
    await page.fill('#INNER', 'inner text');
    await page.check('#AGREE');
    await page.selectOption('#COLOUR', 'stored');
    await page.evaluate(() => setControlVal('TOKEN', -1, 't1'));
    await page.fill('#NOTESIDE', 'side note');
    await page.setInputFiles('#DOC', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('one\ntwo\n') });
    const reply = await posting(page, () => page.click('#SAVE'));
    assert.equal(reply.status(), 200);
    assert.equal(new URL(reply.url()).pathname, '/kovpage');
    assert.equal(await result(page), `Saved: ${typed}|inner text|agreed|stored|t1|side note|notes.txt:8|`);
    // The page the server rendered again holds what it received.
    assert.deepEqual(await page.evaluate(() => [rGetObj('NAME').value, rGetObj('INNER').value,
      rGetObj('AGREE').checked, rGetObj('COLOUR').value, rGetObj('TOKEN').value, rGetObj('NOTESIDE').value]),
    [typed, 'inner text', true, 'stored', 't1', 'side note']);
    const fields = await postedFields(posts[0]);
    assert.equal(fields.kovAction, 'SAVE');
    assert.equal(fields.sesID, session);
    assert.equal(fields.DOC.name, 'notes.txt');

    // The check box cleared and another item: the server sees both.
    await page.uncheck('#AGREE');
    await page.selectOption('#COLOUR', 'blue');
    await posting(page, () => page.click('#SAVE'));
    const again = await result(page);
    assert.ok(again.startsWith(`Saved: ${typed}|inner text|not agreed|blue|t1|side note|`), again);

    // A link, clicked and with a parameter of the page's own.
    await posting(page, () => page.click('#AGAIN'));
    assert.equal(await result(page), 'Link: ');
    await posting(page, () => page.evaluate(() => { SubmitClickConfirm('AGAIN', 'row:3 <&>', false, ''); }));
    assert.equal(await result(page), 'Link: row:3 <&>');

    // The grid's pager and its sorting, each a post-back of the grid.
    const cells = () => page.$$eval('#GRID tbody tr td:first-child', (tds) => tds.map((td) => td.textContent));
    assert.deepEqual(await cells(), ['Bea', STORED]);
    await posting(page, () => page.click('#GRID_PAGER a'));
    assert.deepEqual(await cells(), ['Ann']);
    await posting(page, () => page.click('#GRID th:nth-child(2) a'));
    assert.deepEqual(await cells(), ['Ann', 'Bea']);
    await posting(page, () => page.click('#GRID th:nth-child(2) a'));
    assert.deepEqual(await cells(), [STORED, 'Bea']);
    assert.ok(posts.every((r) => new URL(r.url()).pathname === '/kovpage'));
    assert.equal(typeof await page.evaluate(() => window.__kovPwned), 'undefined');
    assertNoErrors(page);

    // The quit button ends the session.
    const ended = page.waitForNavigation({ waitUntil: 'load' });
    await page.click('#QUIT');
    await ended;
    assert.match(await page.textContent('body'), /Your session has ended\./);
    assertNoErrors(page);
    await context.close();
  });

  it('answers a call-back with the server\'s script behind the lock and shows its message', { timeout: 180000 }, async () => {
    const { context, page, session } = await loggedOn(suite.browser, suite.server);
    await openTestForm(page);
    const calls = [];
    let release = null;
    const held = new Promise((resolve) => { release = resolve; });
    // The call-back goes on to the server once the test has seen the lock.
    await page.route((url) => url.pathname === '/kovcallback', async (route) => {
      calls.push(route.request());
      await held;
      await route.continue();
    });
    const done = page.evaluate((text) => kovCallBack('ECHO', { text: text }), HOSTILE);
    await page.waitForFunction(() => kovPageLocked(), null, { polling: 50 });
    release();
    assert.equal(await done, true);
    assert.equal(await page.evaluate(() => kovPageLocked()), false);
    assert.equal(calls.length, 1);
    const trackId = await page.inputValue('#kovTrackID');
    assert.deepEqual(await postedFields(calls[0]), { text: HOSTILE, kovControl: 'ECHO', kovTrackID: trackId, sesID: session });
    assert.equal(await result(page), HOSTILE + '|');
    assert.equal(await page.textContent('#kovMessage p'), HOSTILE + '|');
    assert.equal(await page.evaluate(() => typeof window.__kovPwned), 'undefined');
    await page.screenshot({ path: path.join(artifacts, 'test_form_message.png'), fullPage: true });
    await page.click('#kovMessage .kovMessageOk');

    // A control with nothing to say: the call-back runs an empty answer.
    await page.unroute((url) => url.pathname === '/kovcallback');
    assert.equal(await page.evaluate(() => kovCallBack('QUIET', {})), true);
    assert.equal(await page.locator('#kovMessage').count(), 0);
    assertNoErrors(page);
    await context.close();
  });

  it('posts the page when a call-back\'s answer asks for it', { timeout: 180000 }, async () => {
    const { context, page } = await loggedOn(suite.browser, suite.server);
    await openTestForm(page);
    await page.fill('#NAME', 'Ann');
    // The call-back's own lock must not refuse the post its answer makes.
    await posting(page, () => page.evaluate(() => { kovCallBack('ECHO', { text: 'x', post: 'after' }); }));
    assert.equal(await result(page), 'Saved: Ann||not agreed|red|t0|||after');
    assertNoErrors(page);
    await context.close();
  });

  it('refuses a call-back and a post-back of a page whose form the session has since replaced', { timeout: 180000 }, async () => {
    const { context, page } = await loggedOn(suite.browser, suite.server);
    await openTestForm(page);
    // A second tab of the same session opens the test form again: its
    // form, with a number of its own, is the session's active form now.
    const newer = browserSupport.watch(await context.newPage());
    await openTestForm(newer);
    const older = await page.inputValue('#kovTrackID');
    assert.notEqual(await newer.inputValue('#kovTrackID'), older);

    // The older page's call-back and post-back carry its own number and
    // change nothing.
    const refusals = [];
    page.on('response', (r) => { if (r.status() === 400) refusals.push(r); });
    assert.equal(await page.evaluate(() => kovCallBack('ECHO', { text: 'stale' })), false);
    assert.match(await page.textContent('#kovMessage p'), /400/);
    assert.equal(await result(page), '');
    assert.equal(refusals.length, 1);
    assert.match(await refusals[0].text(), /^The page cannot take this call-back: the page is out of date/);
    await page.click('#kovMessage .kovMessageOk');
    await page.fill('#NAME', 'stale');
    const posted = page.waitForNavigation({ waitUntil: 'load' });
    await page.click('#SAVE');
    const reply = await posted;
    assert.equal(reply.status(), 400);
    assert.match(await page.textContent('body'), /the page is out of date/);
    assert.equal(refusals.length, 2);
    // The browser logs each refused request, and the plain-text refusal,
    // naming no icon, has Chromium ask for "/favicon.ico", which kovaniweb
    // does not serve; nothing else went wrong.
    assert.deepEqual(page.kovErrors.filter((e) => !/status of 400|\/favicon\.ico\)$/.test(e)), []);

    // The newer page works, its form untouched by the older page's posts.
    assert.equal(await newer.evaluate(() => kovCallBack('ECHO', { text: 'fresh' })), true);
    assert.equal(await result(newer), 'fresh|');
    await posting(newer, () => newer.click('#SAVE'));
    assert.ok((await result(newer)).startsWith('Saved: |'), await result(newer));
    assertNoErrors(newer);
    await context.close();
  });

  it('sends the window to the time-out page when a call-back\'s session has ended', { timeout: 180000 }, async () => {
    const { context, page } = await loggedOn(suite.browser, suite.server);
    await openTestForm(page);
    // The browser no longer names the session it had.
    await context.clearCookies();
    await page.evaluate(() => { rGetObj('sesID').value = 'nosuchsession'; });
    const timedOut = page.waitForURL((url) => url.pathname === TIMEOUT_PAGE);
    assert.equal(await page.evaluate(() => kovCallBack('ECHO', { text: 'x' })), false);
    await timedOut;
    assert.match(await page.textContent('body'), /Your session has timed out/);
    assertNoErrors(page);
    await context.close();
  });
});
