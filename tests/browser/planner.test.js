// The web planner in Chromium, on its test page served by a real kovaniweb
// ([Testing] TestPages=1) over the demonstration database, as Administrator
// and as jsmith: the browser object gets the settings the server sent (the
// signed-in user's stored name as the single row and the filter text
// exactly, whatever it holds), its state round-trips through the hidden
// input and a post-back, and a click on the row's name reaches the page's
// event on the server. No page may raise an uncaught error or log a
// console error.
'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');

const browserSupport = require('./support/browser');
const { kovaniwebAndChromium, loggedOn, loggedOnAsJsmith, posting, withResourceName, assertNoErrors } = require('./support/session');

const missingPlaywright = browserSupport.unavailable() && browserSupport.unavailable().startsWith('playwright-core')
  ? 'playwright-core is not installed: run "npm ci" in tests/browser' : false;

const PAGE = '/$/portalplanner';
const HOSTILE = '</script><b>x</b> "dq" \'sq\' back\\slash\u2028 \u00e9 &amp; ::::';

async function initDone(page) {
  await page.waitForFunction(() => typeof kovInitDone === 'function' && kovInitDone());
}

function plannerSeen(page) {
  return page.evaluate(() => {
    const o = KovWebPlannerPLANObj;
    const row = document.querySelector('#PLAN_names a');
    return {
      id: o.singleId, name: o.singleName, filter: o.filterVal, filterField: o.filterField,
      actions: [o.allowBkgVisibility, o.allowFilterMasterRec, o.allowColourScheme],
      resView: o.isResView, table: o.nameTable, nameQuery: o.nameQuery, tables: Array.from(o.bkgSelTables),
      cols: o.plannerNameCols.map((c) => [c.fieldName, c.fieldDescr, c.fieldWidth]),
      cookies: o.cookiesKey, clicks: o.submOnNameClick, row: row ? row.textContent : null,
      bold: document.querySelectorAll('b').length,
      planner: Array.from(document.scripts).some((s) => /kov_web_planner\.js$/.test(s.src))
    };
  });
}

describe('the web planner in Chromium against kovaniweb', { skip: missingPlaywright, timeout: 400000 }, () => {
  const suite = kovaniwebAndChromium({ TestPages: '1' });

  it('sets up its browser object, round-trips its state and posts a name click', { timeout: 240000 }, async () => {
    // jsmith's resource under a name that breaks out of a script or an
    // attribute if anything on its way writes it unescaped.
    await withResourceName(suite.server, 2, HOSTILE, 'Smith, John', async () => {
      for (const who of ['Administrator', 'jsmith']) {
        const { context, page } = who === 'jsmith' ? await loggedOnAsJsmith(suite.browser, suite.server)
          : await loggedOn(suite.browser, suite.server);
        const reply = await page.goto(PAGE);
        assert.equal(reply.status(), 200, who);
        await initDone(page);
        assert.equal(await page.title(), 'Portal planner');
        const id = who === 'jsmith' ? 2 : 1;
        const name = who === 'jsmith' ? HOSTILE : 'Administrator';
        assert.deepEqual(await plannerSeen(page), {
          id, name, filter: name, filterField: 'RES_DESCR', actions: [true, true, true], resView: true,
          table: 'RES', nameQuery: 'RES_ID in _IDARRAY', tables: ['BKG'], cols: [['RES_OFFICE', 'Office', 90]],
          cookies: 'PortalPlanner1', clicks: true, row: name, bold: 0, planner: true
        }, who);

        // The row's name, clicked, reaches the page's event with the id and
        // the name exactly.
        await posting(page, () => page.click('#PLAN_names a'));
        assert.equal(await page.textContent('#RESULT'), 'Name clicked: ' + id + '|' + name, who);
        // The single row is a one-shot request: the page rendered again
        // sends none.
        assert.equal(await page.evaluate(() => KovWebPlannerPLANObj.singleId), -1, who);
        // The browser's state goes with the post and comes back with the page.
        await page.evaluate(() => {
          const o = KovWebPlannerPLANObj;
          o.setStartDate('7/4/2024');
          o.showBkg = false;
          o.showBrq = true;
        });
        await posting(page, () => page.click('#SAVE'));
        assert.equal(await page.textContent('#RESULT'), 'Saved: 7/4/2024|false|false|true|false', who);
        const back = await page.evaluate(() => {
          const o = KovWebPlannerPLANObj;
          return [o.startDate, o.isProjView, o.showBkg, o.showBrq, o.showGhost,
            document.getElementById('PLAN_range').textContent.split(' - ')[0]];
        });
        assert.deepEqual(back, ['7/4/2024', false, false, true, false, '7/4/2024'], who);

        assertNoErrors(page);
        await context.close();
      }
    });
  });
});
