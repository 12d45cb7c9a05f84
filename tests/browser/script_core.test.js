// The page script core in Chromium, against a real kovaniweb over the
// demonstration database: the library as kovaniweb serves it, loaded into
// the page a log-on answers and into test pages of the server's page
// skeleton (served from the test's own folder), posting, required fields,
// the lock overlay, messages, the request helper (the session
// id reaching the server, XML, JSON and text, a timed-out session) and
// hostile text. Every page must run without an uncaught error and without
// a console error.
'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const http = require('http');

const browserSupport = require('./support/browser');
const { jsLiteral, htmlEncode, writePage } = require('./support/pages');
const { kovaniwebAndChromium, postedFields, assertNoErrors } = require('./support/session');
const sessionSupport = require('./support/session');

const LIBRARY = ['kov_utils.js', 'kov_dictionary.js', 'kov_xhr.js', 'kov_page.js'];

// Text that breaks out of a script, an attribute or a literal if anything
// on its way escapes it wrongly.
const HOSTILE = '</script><script>window.__kovPwned = 1</script> "double" \'single\' back\\slash ' +
  'CR\rLF\nLS\u2028PS\u2029 <img src=x onerror="window.__kovPwned = 2"> &amp; &lt;b&gt; \u00e9\u4e2d';

const missingPlaywright = browserSupport.unavailable() && browserSupport.unavailable().startsWith('playwright-core')
  ? 'playwright-core is not installed: run "npm ci" in tests/browser' : false;

// A plain request without cookies or body (a GET unless `method` says
// otherwise); resolves { status, location }.
function plainGet(base, target, method = 'GET') {
  return new Promise((resolve, reject) => {
    http.request(base + target, { method }, (reply) => {
      reply.resume();
      resolve({ status: reply.statusCode, location: reply.headers.location });
    }).on('error', reject).end();
  });
}

describe('the page script core in Chromium against kovaniweb', { skip: missingPlaywright, timeout: 500000 }, () => {
  const suite = kovaniwebAndChromium();

  // A page of a new browser context logged on through "/$/start" with the
  // demonstration database's administrator; its first page asks for no
  // "/favicon.ico" (the log-on answer names an icon of its own).
  function loggedOn() {
    return sessionSupport.loggedOn(suite.browser, suite.server);
  }

  // A logged-on page of a test page of the server's skeleton, once its
  // init block has run; resolves as loggedOn does.
  async function loggedOnTestPage(name, contents) {
    const on = await loggedOn();
    await on.page.goto(writePage(suite.server, name, Object.assign({ session: on.session }, contents)));
    await on.page.waitForFunction(() => kovInitDone());
    return on;
  }

  it('loads into the page the log-on answers, every global in place', { timeout: 180000 }, async () => {
    const { context, page } = await loggedOn();
    for (const file of LIBRARY) {
      const reply = await page.request.get('/Files/static/js/' + file);
      assert.equal(reply.status(), 200, file);
      assert.match(reply.headers()['content-type'], /javascript/, file);
      await page.addScriptTag({ url: '/Files/static/js/' + file });
    }
    const kinds = await page.evaluate(() => [
      'rGetObj', 'KovaniUtils', 'kovUnEscape', 'recoverquote', 'setControlVal', 'kovAddEvent',
      'getCompWidthFromWin', 'getCompHeightFromWin', 'getSessionID', 'dictionarySetLanguage',
      'dictionaryAdd', 'dictionaryGet', 'KovXhr', 'SubmitClickConfirm', 'kovDoSubmit', 'kovCallBack',
      'kovAddRequired', 'kovLockPage', 'showMessage', 'kovControl'
    ].map((name) => name + ':' + typeof window[name]));
    for (const kind of kinds) assert.doesNotMatch(kind, /undefined/);
    // Without a setting, a timed-out session goes to the server's time-out
    // page, the page kovaniweb sends an ended session to; the settings'
    // defaults are there for the settings script to fill.
    const ended = await plainGet(suite.server.base, '/$/kovtest-xhr?sesID=nosuchsession');
    assert.equal(ended.status, 302);
    assert.equal(new URL(ended.location, suite.server.base).pathname, '/Files/static/html/sesstme.html');
    assert.deepEqual(await page.evaluate(() => [KovXhr.timeoutUrl(), typeof kovFnvAccess,
      Array.isArray(BkgAdditionalFields), rGetObj(null), rGetObj('nosuchelement')]),
    ['/Files/static/html/sesstme.html', 'object', true, null, null]);
    assertNoErrors(page);
    await context.close();
  });

  it('renders hostile text as text through every decoder and setter', { timeout: 180000 }, async () => {
    const { context, page, session } = await loggedOn();
    const joined = htmlEncode(HOSTILE).replace(/script/g, 'scr&zwj;ipt');
    const init = [
      `setControlVal('SHOWLABEL', -1, ${jsLiteral(HOSTILE)});`,
      `setControlVal('DECODEDLABEL', -1, KovaniUtils.htmlDecode(${jsLiteral(joined)}));`,
      `setControlVal('STATEHIDDEN', -1, kovUnEscape(KovaniUtils.htmlDecode(${jsLiteral(htmlEncode(encodeURIComponent(HOSTILE)))})));`,
      `setControlVal('NAMEEDIT', -1, recoverquote(${jsLiteral("it" + 'xxwowaquotexx' + "s 'quoted'")}));`,
      `dictionarySetLanguage('english');`,
      `dictionaryAdd('ENGLISH', 'Greeting', ${jsLiteral(HOSTILE)}, '');`,
      `window.fromJson = KovaniUtils.getObjectFromJson(${jsLiteral(JSON.stringify({ name: HOSTILE }))});`,
      `showMessage(${jsLiteral(HOSTILE)});`
    ].join('\n');
    await page.goto(writePage(suite.server, 'hostile', { session, init }));
    await page.waitForFunction(() => kovInitDone());
    const seen = await page.evaluate(() => ({
      label: rGetObj('SHOWLABEL').textContent,
      decoded: rGetObj('DECODEDLABEL').textContent,
      unescaped: rGetObj('STATEHIDDEN').value,
      recovered: rGetObj('NAMEEDIT').value,
      dictionary: dictionaryGet('Greeting'),
      fallback: dictionaryGet('NoSuchKey', 'default'),
      language: dictionaryLanguage(),
      json: window.fromJson.name,
      message: document.querySelector('#kovMessage p').textContent,
      pwned: typeof window.__kovPwned,
      images: document.querySelectorAll('img').length,
      scripts: document.querySelectorAll('script').length
    }));
    assert.deepEqual(seen, {
      label: HOSTILE, decoded: HOSTILE, unescaped: HOSTILE, recovered: "it's 'quoted'",
      dictionary: HOSTILE, fallback: 'default', language: 'ENGLISH', json: HOSTILE, message: HOSTILE,
      pwned: 'undefined', images: 0, scripts: 7
    });
    // A table of decoder cases at their edges.
    const cases = await page.evaluate(() => [
      KovaniUtils.htmlDecode('&#65;&#x42;&#X43;&unknown;&amp;lt;&#0;&#xD800;'),
      KovaniUtils.htmlDecode(null),
      kovUnEscape('%E4%B8%AD+%zz%4'),
      kovUnEscape('%E4%B8'),
      recoverquote(undefined),
      KovaniUtils.getObjectFromJson('  '),
      (() => { try { KovaniUtils.getObjectFromJson('{bad'); return 'no error'; } catch (e) { return e.message.split(':')[0]; } })()
    ]);
    assert.deepEqual(cases, ['ABC&unknown;&lt;\uFFFD\uFFFD', '', '\u4e2d+%zz%4', '%E4%B8', '', null,
      'KovaniUtils.getObjectFromJson']);
    assertNoErrors(page);
    await context.close();
  });

  it('posts the acting control after the required fields and the question, once, behind the lock', { timeout: 180000 }, async () => {
    const { context, page, session } = await loggedOn();
    const init = [
      "kovAddRequired('NAMEEDIT', 'Name is required');",
      "kovAddRequired('KINDCOMBO', 'Choose a kind');",
      "DLGREGIONIWCL.txtFieldID = 'DLGINPUT';",
      'DLGREGIONIWCL.IWShowDialog();',
      "window.initSawDialog = DLGREGIONIWCL.IWIsVisible() && document.activeElement.id;",
      'DLGREGIONIWCL.IWSetVisible(false);',
      'kovAfterInit(function () { window.afterInitRan = kovInitDone(); });'
    ].join('\n');
    await page.goto(writePage(suite.server, 'post', { session, init }));
    await page.waitForFunction(() => window.afterInitRan === true);
    assert.equal(await page.evaluate(() => window.initSawDialog), 'DLGINPUT');
    assert.equal(await page.evaluate(() => DLGREGIONIWCL.IWIsVisible()), false);

    const posts = [];
    await page.route((url) => url.pathname === '/$/kovtest-post', async (route) => {
      posts.push(route.request());
      await route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8',
        body: '<!DOCTYPE html><p id="posted">posted</p>' });
    });
    // What the page looks like at the moment it posts, and whether a second
    // act then posts again, reported through the console (the page is gone
    // once the post is answered).
    const atSubmit = [];
    page.on('console', (m) => { if (m.text().startsWith('kov-at-submit ')) atSubmit.push(JSON.parse(m.text().slice(14))); });
    await page.evaluate(() => {
      const post = HTMLFormElement.prototype.submit;
      HTMLFormElement.prototype.submit = function () {
        console.log('kov-at-submit ' + JSON.stringify({
          locked: kovPageLocked(),
          overlay: getComputedStyle(rGetObj('kovLockOverlay')).display,
          again: SubmitClickConfirm('DELETELINK', 'x', false, '')
        }));
        return post.call(this);
      };
    });

    // Required fields, in their order, each with its message and focus.
    await page.click('#SAVEBUTTON');
    assert.equal(await page.textContent('#kovMessage p'), 'Name is required');
    await page.click('#kovMessage .kovMessageOk');
    assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.id), 'NAMEEDIT');
    const typed = HOSTILE.replace(/[\r\n]/g, '');
    await page.fill('#NAMEEDIT', typed);
    await page.click('#SAVEBUTTON');
    assert.equal(await page.textContent('#kovMessage p'), 'Choose a kind');
    await page.click('#kovMessage .kovMessageOk');

    // A question answered No posts nothing.
    const asked = [];
    page.once('dialog', (dialog) => {
      asked.push(dialog.message());
      dialog.dismiss();
    });
    await page.click('#DELETELINK');
    assert.deepEqual(asked, ['Delete the row?']);
    assert.equal(posts.length, 0);

    await page.selectOption('#KINDCOMBO', '2');
    await page.check('#AGREECHECK');
    await page.evaluate((text) => setControlVal('STATEHIDDEN', -1, text), HOSTILE);
    await page.click('#SAVEBUTTON');
    await page.waitForURL((url) => url.pathname === '/$/kovtest-post');
    assert.equal(await page.textContent('#posted'), 'posted');
    assert.deepEqual(atSubmit, [{ locked: true, overlay: 'block', again: false }]);
    assert.equal(posts.length, 1);
    const fields = await postedFields(posts[0]);
    assert.equal(posts[0].method(), 'POST');
    assert.deepEqual(fields, {
      kovAction: 'SAVEBUTTON', kovActionParam: '', kovTrackID: '17', sesID: session,
      NAMEEDIT: typed, KINDCOMBO: '2', AGREECHECK: 'on',
      // A multipart field keeps its text; line ends go as CR LF.
      STATEHIDDEN: HOSTILE.replace(/\r\n|\r|\n/g, '\r\n'), DLGINPUT: ''
    });
    assertNoErrors(page);
    await context.close();
  });

  it('names the session in every request and reads text, XML and JSON; a dead session goes to the time-out page', { timeout: 180000 }, async () => {
    const { context, page, session } = await loggedOn();
    // Where kovaniweb sends a request whose session has ended; the page
    // has no setting for it: the helper knows the server's page.
    const ended = await plainGet(suite.server.base, '/$/kovtest-xhr?sesID=nosuchsession');
    assert.equal(ended.status, 302);
    const timeoutPath = new URL(ended.location, suite.server.base).pathname;
    await page.goto(writePage(suite.server, 'xhr', { session }));
    await page.waitForFunction(() => kovInitDone());
    // From here the browser has no cookie: only "sesID" names the session.
    await context.clearCookies();
    const sent = [];
    page.on('request', (r) => { if (r.resourceType() === 'xhr') sent.push(r); });

    const answers = await page.evaluate(async () => {
      const text = await KovXhr.request({ url: '/kvpajax/FilesNC/test/data.txt' });
      const posted = await KovXhr.request({ url: '/kvpajax/FilesNC/test/data.txt', method: 'POST', fields: { a: 'b&c' } });
      const xml = await KovXhr.request({ url: '/Files/test/data.xml', as: 'xml' });
      const json = await KovXhr.request({ url: '/Files/test/data.json', as: 'json' });
      return {
        text: text,
        posted: posted,
        xml: Array.from(xml.getElementsByTagName('row')).map((r) => r.getAttribute('id') + '=' + r.textContent),
        json: json.rows.map((r) => r.name)
      };
    });
    assert.deepEqual(answers, {
      text: 'plain text\nsecond line\n', posted: 'plain text\nsecond line\n',
      xml: ['1=Ann', '2=B&B'], json: ['Ann', 'B&B \u2028']
    });
    assert.equal(new URL(sent[0].url()).searchParams.get('sesID'), session);
    assert.deepEqual(await postedFields(sent[1]), { a: 'b&c', sesID: session });

    // The session goes exactly once, wherever the caller named it already
    // (in the URL, in the fields in another case) and whatever the URL
    // holds (a fragment); the server finds the session by it in each case.
    const named = [
      { url: '/kvpajax/FilesNC/test/data.txt?sesID=' + session },
      { url: '/kvpajax/FilesNC/test/data.txt?x=1#frag', fields: { a: '1' } },
      { url: '/kvpajax/FilesNC/test/data.txt', fields: { sesid: session } },
      { url: '/kvpajax/FilesNC/test/data.txt?sesID=' + session, method: 'POST', fields: { a: '1' } }
    ];
    sent.length = 0;
    for (const options of named) {
      assert.equal(await page.evaluate((o) => KovXhr.request(o).then((t) => t, (e) => e.message), options),
        'plain text\nsecond line\n', JSON.stringify(options));
    }
    assert.equal(sent.length, named.length);
    for (const request of sent) {
      const url = new URL(request.url());
      const body = new URLSearchParams(request.postData() || '');
      const names = [...url.searchParams.keys(), ...body.keys()].filter((n) => n.toLowerCase() === 'sesid');
      assert.equal(names.length, 1, request.url() + ' ' + (request.postData() || ''));
    }
    // The same request without the session is not answered: the session id
    // is what let the server find the session.
    assert.equal(await page.evaluate(async () => (await fetch('/kvpajax/FilesNC/test/data.txt')).status), 404);
    page.kovErrors.length = 0;  // the 404 just asked for

    // An answer that is not JSON: a message, and the promise rejects.
    const refused = await page.evaluate(() => KovXhr.request({ url: '/Files/test/bad.json', as: 'json' })
      .then(() => 'resolved', (e) => e.message));
    assert.match(refused, /^The server answered no JSON/);
    assert.equal(await page.textContent('#kovMessage p'), refused);
    await page.click('#kovMessage .kovMessageOk');
    assertNoErrors(page);

    // A session that has ended: the window goes to the time-out page.
    await page.evaluate(() => { rGetObj('sesID').value = 'nosuchsession'; });
    const timedOut = page.waitForURL((url) => url.pathname === timeoutPath);
    const outcome = await page.evaluate(() => KovXhr.request({ url: '/$/kovtest-xhr' })
      .then(() => 'resolved', (e) => e.name));
    assert.equal(outcome, 'KovSessionTimedOut');
    await timedOut;
    assertNoErrors(page);
    await context.close();
  });

  // The call-backs run against the real route on the test form: see
  // test_form.test.js.

  it('makes no second post when Enter submits the form while a post is under way', { timeout: 180000 }, async () => {
    const { context, page, session } = await loggedOn();
    // Without the dialog's field, the name is the form's only text field:
    // Enter in it makes the browser post the form by itself.
    const init = "rGetObj('DLGREGION').remove();";
    const posts = [];
    let arrived = null;
    let release = null;
    await page.route((url) => url.pathname === '/$/kovtest-post', async (route) => {
      posts.push(await postedFields(route.request()));
      if (arrived) arrived();
      await new Promise((resolve) => { release = resolve; });
      await route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8',
        body: '<!DOCTYPE html><p id="posted">posted</p>' });
    });
    // Each case: how the first post is made, then Enter in the name field
    // while that post is still unanswered.
    const firstPosts = [
      () => page.evaluate(() => { setTimeout(() => SubmitClickConfirm('SAVEBUTTON', 'p', false, ''), 0); }),
      () => page.keyboard.press('Enter')
    ];
    for (const [i, firstPost] of firstPosts.entries()) {
      posts.length = 0;
      await page.goto(writePage(suite.server, 'enter_post', { session, init }));
      await page.waitForFunction(() => kovInitDone());
      await page.focus('#NAMEEDIT');
      const first = new Promise((resolve) => { arrived = resolve; });
      await firstPost();
      await first;
      await page.keyboard.press('Enter');
      // Time for a second post to reach the route, were one made.
      await new Promise((resolve) => setTimeout(resolve, 500));
      release();
      await page.waitForURL((url) => url.pathname === '/$/kovtest-post');
      assert.equal(posts.length, 1, 'case ' + i + ': ' + JSON.stringify(posts));
      assert.equal(posts[0].kovAction, i === 0 ? 'SAVEBUTTON' : '', 'case ' + i);
    }
    assertNoErrors(page);
    await context.close();
  });

  it('takes the window to the time-out page when a call-back\'s session has ended', { timeout: 180000 }, async () => {
    const { context, page, session } = await loggedOnTestPage('callback_ended');
    // Call-backs are posted: where kovaniweb sends a posted call-back of an
    // ended session.
    const ended = await plainGet(suite.server.base, '/kovcallback?sesID=nosuchsession', 'POST');
    assert.equal(ended.status, 302);
    const timeoutPath = new URL(ended.location, suite.server.base).pathname;
    // Only the page's "sesID" names the session now, and it names none.
    await context.clearCookies();
    await page.evaluate(() => { rGetObj('sesID').value = 'nosuchsession'; });
    const timedOut = page.waitForURL((url) => url.pathname === timeoutPath);
    assert.equal(await page.evaluate(() => kovCallBack('SAVEBUTTON', {})), false);
    await timedOut;
    assertNoErrors(page);
    await context.close();
  });
});
