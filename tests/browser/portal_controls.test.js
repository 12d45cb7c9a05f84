// The portal's own controls in Chromium, on their test page served by a
// real kovaniweb ([Testing] TestPages=1) over the demonstration database:
// the date picker, the look-up combo, the multi-value combo and the grouped
// drop-down render with their scripts, their hidden values round-trip
// through a post-back (a combo text holding "::::", the history XML, a date
// in day/month/year order, also on a month-first portal, the drop-down's
// positions across groups), the combos look records up through the
// session's gateway by call-backs, and a hand-made post of a record the
// look-up does not offer is refused, as Administrator and as jsmith. No
// page may raise an uncaught error or log a console error.
'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');

const browserSupport = require('./support/browser');
const { artifacts, kovaniwebAndChromium, loggedOn, loggedOnAsJsmith, posting, withResourceName, assertNoErrors } = require('./support/session');

const missingPlaywright = browserSupport.unavailable() && browserSupport.unavailable().startsWith('playwright-core')
  ? 'playwright-core is not installed: run "npm ci" in tests/browser' : false;

const PAGE = '/$/portalcontrols';

async function openControls(page) {
  const reply = await page.goto(PAGE);
  assert.equal(reply.status(), 200);
  await page.waitForFunction(() => typeof kovInitDone === 'function' && kovInitDone());
}

// Posts the page's form as the SAVE button would, with some fields set by
// hand, from outside the page (the session's cookie, as curl would send it);
// resolves the reply's status and the RESULT label of the page it answers.
async function forgedSave(page, fields) {
  const { action, posted } = await page.evaluate(() => ({
    action: document.forms.SUBMITFORM.action,
    posted: Object.fromEntries(new FormData(document.forms.SUBMITFORM).entries())
  }));
  Object.assign(posted, fields, { kovAction: 'SAVE', kovActionParam: '' });
  const reply = await page.context().request.post(action, { multipart: posted });
  const text = await reply.text();
  const label = text.match(/<span id="RESULT">([^<]*)<\/span>/);
  return { status: reply.status(), result: label ? label[1] : text.slice(0, 300) };
}

async function save(page) {
  await posting(page, () => page.click('#SAVE'));
  return page.textContent('#RESULT');
}

// The rows the combo's drop-down shows after typing `text`, each its cells'
// texts joined by "|".
async function typeAndList(page, name, text) {
  const answered = page.waitForResponse((r) => r.url().endsWith('/kovcallback'));
  await page.fill('#' + name + '_text', text);
  const reply = await answered;
  assert.equal(reply.status(), 200, await reply.text());
  await page.waitForFunction((n) => document.getElementById(n + '_list').children.length > 0 ||
    document.getElementById(n + '_list').style.display === 'none', name);
  return page.$$eval('#' + name + '_list > div', (rows) => rows.map((r) =>
    Array.from(r.childNodes).map((c) => c.textContent).join('|')));
}

describe('the portal controls in Chromium against kovaniweb', { skip: missingPlaywright, timeout: 500000 }, () => {
  const suite = kovaniwebAndChromium({ TestPages: '1' });

  it('renders each control with its script and round-trips the values the server gave', { timeout: 180000 }, async () => {
    const { context, page } = await loggedOn(suite.browser, suite.server);
    await openControls(page);
    assert.equal(await page.title(), 'Portal controls');
    const seen = await page.evaluate(() => ({
      scripts: Array.from(document.scripts).map((s) => s.src.replace(/^.*\//, '')).filter((s) => s),
      date: [rGetObj('WHEN_INPUT').value, rGetObj('WHEN_dp_text').value, typeof dpWHEN],
      combo: [rGetObj('RESOURCE').value, rGetObj('RESOURCE_text').value, DynCombRESOURCEObj.valID],
      hist: rGetObj('PEOPLE').value,
      chips: Array.from(document.querySelectorAll('#PEOPLE_entries .kovHistEntry')).map((c) => c.firstChild.textContent),
      report: Array.from(rGetObj('REPORT').querySelectorAll('option')).map((o) =>
        (o.parentNode.tagName === 'OPTGROUP' ? o.parentNode.label + ':' : '') + o.value + '=' + o.textContent +
        (o.selected ? '*' : ''))
    }));
    for (const file of ['kov_date_picker.js', 'kov_hist_combo.js', 'kov_multi_col_combo.js'])
      assert.ok(seen.scripts.includes(file), file);
    assert.deepEqual(seen.date, ['5/3/2024', '5/3/2024', 'object']);
    assert.deepEqual(seen.combo, ['a::::b::::7', 'a::::b', 7]);
    assert.equal(seen.hist, '<history><hist><id>2</id><name>Smith, John</name><date>5/3/2024</date></hist></history>');
    assert.deepEqual(seen.chips, ['Smith, John']);
    assert.deepEqual(seen.report, ['-1=-- No Selection --', '0=C', 'Finance:1=A*', 'Finance:2=B']);
    await page.screenshot({ path: path.join(artifacts, 'portal_controls.png'), fullPage: true });
    // Posted untouched, every value comes back as the server gave it: the
    // date keeps its time of day, the combo's text its "::::".
    assert.equal(await save(page), 'Saved: 5/3/2024|14:30|a::::b|7|2~Smith, John~5/3/2024;|1');
    assert.equal(await page.inputValue('#RESOURCE'), 'a::::b::::7');
    assertNoErrors(page);
    await context.close();
  });

  it('posts what the user picked in each control', { timeout: 180000 }, async () => {
    const { context, page } = await loggedOn(suite.browser, suite.server);
    await openControls(page);
    // A day of the next month from the calendar posts the page for the
    // picker; a typed date that is none puts the date back.
    await page.click('#WHEN_dp_button');
    await page.click('#WHEN_dp_calendar .kovDpNext');
    await posting(page, () => page.click('#WHEN_dp_calendar .kovDpDay[data-date="17/4/2024"]'));
    assert.equal(await page.textContent('#RESULT'), 'Changed: when');
    assert.equal(await page.inputValue('#WHEN_INPUT'), '17/4/2024');
    await page.fill('#WHEN_dp_text', 'not a date');
    await page.press('#WHEN_dp_text', 'Tab');
    assert.equal(await page.inputValue('#WHEN_dp_text'), '17/4/2024');
    // A resource looked up by its first letters, the office column beside
    // it; picking it posts the page for the combo with the picked record's
    // id (not the one the page was given).
    assert.deepEqual(await typeAndList(page, 'RESOURCE', 'oka'), ['Okafor, Chidi|London']);
    await posting(page, () => page.click('#RESOURCE_list > div'));
    assert.equal(await page.textContent('#RESULT'), 'Changed: resource');
    assert.equal(await page.inputValue('#RESOURCE'), 'Okafor, Chidi::::5');
    // A second person for the history; one taken out.
    assert.deepEqual(await typeAndList(page, 'PEOPLE', 'Pat'), ['Patel, Priya']);
    await page.click('#PEOPLE_list > div');
    await page.click('#PEOPLE_entries .kovHistEntry >> nth=0 >> .kovHistRemove');
    // The entry of the first group, which sorts before "Finance".
    await page.selectOption('#REPORT', '0');
    // The history stamps an entry with the browser's own today, which the
    // suite's moved calendar does not reach.
    const today = await page.evaluate(() => {
      const d = new Date();
      return d.getDate() + '/' + (d.getMonth() + 1) + '/' + d.getFullYear();
    });
    assert.equal(await save(page), 'Saved: 17/4/2024|14:30|Okafor, Chidi|5|3~Patel, Priya~' + today + ';|0');
    // An emptied date is no date; the required drop-down refuses "no selection".
    await posting(page, async () => {
      await page.fill('#WHEN_dp_text', '');
      await page.press('#WHEN_dp_text', 'Tab');
    });
    assert.equal(await save(page), 'Saved: |0:0|Okafor, Chidi|5|3~Patel, Priya~' + today + ';|0');
    await page.selectOption('#REPORT', '-1');
    await page.click('#SAVE');
    await page.waitForSelector('#kovMessage');
    assert.match(await page.textContent('#kovMessage'), /Report is required/);
    assertNoErrors(page);
    await context.close();
  });

  it('keeps the look-up within the server\'s own condition, also for a user who sees part of the data', { timeout: 180000 }, async () => {
    for (const who of ['Administrator', 'jsmith']) {
      const { context, page } = who === 'jsmith' ? await loggedOnAsJsmith(suite.browser, suite.server)
        : await loggedOn(suite.browser, suite.server);
      await openControls(page);
      // The combo's condition (no one of the Paris office) stays on the
      // server: the page holds no trace of it, and a call-back cannot send one.
      assert.equal((await page.content()).includes('Paris'), false, who);
      assert.deepEqual(await typeAndList(page, 'RESOURCE', 'Du'), [], who);
      // The multi-value combo's look-up setting narrows by the user: only
      // the resources Administrator's notebook publishes (2 and 3); jsmith's
      // publishes none.
      assert.deepEqual(await typeAndList(page, 'PEOPLE', 'Pat'), who === 'jsmith' ? [] : ['Patel, Priya'], who);
      assert.deepEqual(await typeAndList(page, 'PEOPLE', 'Du'), [], who);
      const widened = await page.evaluate(async () => {
        const form = new URLSearchParams({ kovControl: 'RESOURCE', typed: 'Du', extquery: '1=1', condition: '1=1',
          kovTrackID: document.forms.SUBMITFORM.elements.kovTrackID.value });
        const r = await fetch(KovCallBackURL, { method: 'POST', body: form });
        return r.text();
      });
      assert.equal(widened, "DynCombRESOURCEObj.showRows([], 'Du');\n", who);
      // Letter case and a look-up of several rows.
      assert.deepEqual(await typeAndList(page, 'RESOURCE', 'SMITH'), ['Smith, John|London'], who);
      assertNoErrors(page);
      await context.close();
    }
  });

  it('refuses a hand-made post of a record the look-up does not offer the user, and names a record as the server does', { timeout: 180000 }, async () => {
    const hist = (id, name, date) => '<hist><id>' + id + '</id><name>' + name + '</name><date>' + (date || '6/3/2024') + '</date></hist>';
    for (const who of ['Administrator', 'jsmith']) {
      const { context, page } = who === 'jsmith' ? await loggedOnAsJsmith(suite.browser, suite.server)
        : await loggedOn(suite.browser, suite.server);
      await openControls(page);
      const refused = [
        { RESOURCE: 'Dubois, Claire::::6' },   // outside the combo's condition
        { RESOURCE: 'Nobody::::999' },         // no such record
        { RESOURCE: 'Tanaka, Ken' },           // free text, which the combo does not allow
        { RESOURCE: 'Tanaka, Ken::::7x' },     // an id that is no number
        { PEOPLE: '<history>' + hist(6, 'Dubois, Claire') + '</history>' },  // not published to the user
        { PEOPLE: '<history>' + hist(-1, 'Free text') + '</history>' },
        { PEOPLE: '<history>' + hist(3, 'Patel, Priya', '31/2/2024') + '</history>' }
      ];
      // Resource 3 is published to Administrator only.
      if (who === 'jsmith') refused.push({ PEOPLE: '<history>' + hist(3, 'Patel, Priya') + '</history>' });
      for (const fields of refused) {
        const answer = await forgedSave(page, fields);
        assert.equal(answer.status, 400, who + ' ' + JSON.stringify(fields) + ' ' + answer.result);
      }
      // Nothing of them changed the page; an offered record is taken under
      // the server's own name, whatever name was posted.
      const people = who === 'jsmith' ? hist(2, 'Renamed', '5/3/2024') : hist(3, 'Forged');
      const answer = await forgedSave(page, { RESOURCE: 'Anything at all::::5', PEOPLE: '<history>' + people + '</history>' });
      assert.equal(answer.status, 200, who);
      assert.equal(answer.result, 'Saved: 5/3/2024|14:30|Okafor, Chidi|5|' +
        (who === 'jsmith' ? '2~Smith, John~5/3/2024;' : '3~Patel, Priya~6/3/2024;') + '|1', who);
      assertNoErrors(page);
      await context.close();
    }
  });

  it('carries the session\'s settings script, which Node takes as JavaScript and the page reads back', { timeout: 180000 }, async () => {
    const HOSTILE = '</script><b>x</b> "dq" \'sq\' back\\slash\u2028 \u00e9';
    // jsmith's resource under a name that breaks out of a script if anything
    // on its way writes it unescaped; read at the log-on.
    await withResourceName(suite.server, 2, HOSTILE, 'Smith, John', async () => {
      for (const who of ['Administrator', 'jsmith']) {
        const { context, page } = who === 'jsmith' ? await loggedOnAsJsmith(suite.browser, suite.server)
          : await loggedOn(suite.browser, suite.server);
        await openControls(page);
        const script = await page.$eval('script[data-kov=settings]', (s) => s.textContent);
        const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'kov_settings_')), 'settings.js');
        fs.writeFileSync(file, script);
        execFileSync(process.execPath, ['--check', file]);
        const globals = await page.evaluate(() => ({
          id: KovResId, name: KovResName, base: CURLBase, i18n: I18nEnabled, decimals: typeof KovDecimalPlaces,
          symbol: KovDecimalSymbol, files: KovAllowableFileTypes, notebook: kovFnvAccess.notebook,
          edit: kovFnvAccess.fnvBkgEdit, teams: typeof KovAllowTeams, extra: Array.isArray(BkgAdditionalFields),
          bold: document.querySelectorAll('b').length
        }));
        assert.deepEqual(globals, {
          id: who === 'jsmith' ? 2 : 1, name: who === 'jsmith' ? HOSTILE : 'Administrator', base: '', i18n: false,
          decimals: 'number', symbol: globals.symbol, files: '|.txt|.doc|.docx|.xls|.xlsx|.pdf|.jpg|.gif|.ppt|.pptx|.png|',
          notebook: globals.notebook, edit: who === 'jsmith' ? 'editown' : 'editall', teams: 'boolean', extra: true, bold: 0
        }, who);
        assert.equal(globals.symbol.length, 1);
        assertNoErrors(page);
        await context.close();
      }
    });
  });

  it('builds the controls of fields with the factories, preset with the user\'s own value', { timeout: 180000 }, async () => {
    for (const who of ['Administrator', 'jsmith']) {
      const { context, page } = who === 'jsmith' ? await loggedOnAsJsmith(suite.browser, suite.server)
        : await loggedOn(suite.browser, suite.server);
      const reply = await page.goto('/$/portalfactories');
      assert.equal(reply.status(), 200);
      await page.waitForFunction(() => typeof kovInitDone === 'function' && kovInitDone());
      // A date, a link to CLT (the client combo's own columns), a link to
      // another table (one column of its description), the same as a
      // multi-value pick, RES's own drop-down fields, and an unknown field.
      assert.equal(await page.textContent('#MADE'), 'BKG.BKG_START=date;' +
        'JOB.JOB_CLT_ID=combo[CLT.CLT_DESCR:140 CLT.CLT_CODE:90 ];RES.RES_GRD_ID=combo[GRD.GRD_DESCR:230 ];' +
        'RES.RES_GRD_ID(multi)=multi[RES.RES_GRD_ID];RES.RES_DESCR=combo[RES.RES_DESCR:30 RES.RES_OFFICE:15 ];' +
        'RES.RES_NOPE=edit[];', who);
      assert.equal(await page.inputValue('#RESOURCE'), (who === 'jsmith' ? 'Smith, John' : 'Administrator') + '::::-1');
      // The factory's combo looks up through the gateway like any other.
      assert.deepEqual(await typeAndList(page, 'RESOURCE', 'Oka'), ['Okafor, Chidi|London'], who);
      assertNoErrors(page);
      await context.close();
    }
  });
});

describe('the date picker of a month-first portal in Chromium', { skip: missingPlaywright, timeout: 300000 }, () => {
  const suite = kovaniwebAndChromium({ TestPages: '1', DateFormat: 'mm/dd/yyyy' });

  it('shows and reads dates month first and posts them to the server as the day they are', { timeout: 180000 }, async () => {
    const { context, page } = await loggedOn(suite.browser, suite.server);
    await openControls(page);
    assert.equal(await page.evaluate(() => LocaleOrder), 'MDY');
    // 5 March 2024 is shown month first; the server is given the day.
    assert.equal(await page.inputValue('#WHEN_dp_text'), '3/5/2024');
    assert.equal(await page.inputValue('#WHEN_INPUT'), '5/3/2024');
    // A typed date is read month first; day-first text that is no date
    // there, and a year the server does not take, put the date back.
    await posting(page, async () => {
      await page.fill('#WHEN_dp_text', '4/17/2024');
      await page.press('#WHEN_dp_text', 'Tab');
    });
    assert.equal(await page.textContent('#RESULT'), 'Changed: when');
    assert.equal(await page.inputValue('#WHEN_dp_text'), '4/17/2024');
    for (const text of ['17/4/2024', '1/2/10000', '2/30/2024']) {
      await page.fill('#WHEN_dp_text', text);
      await page.press('#WHEN_dp_text', 'Tab');
      assert.equal(await page.inputValue('#WHEN_dp_text'), '4/17/2024', text);
    }
    assert.equal(await save(page), 'Saved: 17/4/2024|14:30|a::::b|7|2~Smith, John~5/3/2024;|1');
    // The calendar's day is the same day, shown month first.
    await page.click('#WHEN_dp_button');
    await posting(page, () => page.click('#WHEN_dp_calendar .kovDpDay[data-date="3/4/2024"]'));
    assert.equal(await page.inputValue('#WHEN_dp_text'), '4/3/2024');
    assert.equal(await save(page), 'Saved: 3/4/2024|14:30|a::::b|7|2~Smith, John~5/3/2024;|1');
    assertNoErrors(page);
    await context.close();
  });
});
