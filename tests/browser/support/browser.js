// Debian's chromium, headless, driven through playwright-core (no browser
// of playwright's own is downloaded), and a page that collects every
// uncaught error and every console error, for the tests to assert none.
'use strict';
const fs = require('fs');

let chromium = null;
try {
  ({ chromium } = require('playwright-core'));
} catch (e) {
  chromium = null;
}

// The reason the browser tests cannot run here, or null when they can.
function unavailable() {
  if (!chromium) return 'playwright-core is not installed (run "npm ci" in tests/browser)';
  if (!fs.existsSync(executable())) return 'no chromium at ' + executable() + ' (install the Debian package "chromium")';
  return null;
}

function executable() {
  return process.env.KOV_CHROMIUM || '/usr/bin/chromium';
}

async function launch() {
  return chromium.launch({
    executablePath: executable(),
    headless: true,
    // The machine's other work must not slow a test into a time-out.
    timeout: 60000,
    args: ['--no-sandbox', '--disable-dev-shm-usage', '--disable-gpu']
  });
}

// A page of a new context that records its errors in page.kovErrors.
async function watchedPage(browser, contextOptions) {
  const context = await browser.newContext(contextOptions || {});
  return { context, page: watch(await context.newPage()) };
}

// Has `page` record its uncaught errors and console errors in
// page.kovErrors; returns it.
function watch(page) {
  page.setDefaultTimeout(60000);
  page.kovErrors = [];
  page.on('pageerror', (error) => page.kovErrors.push('pageerror: ' + error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') {
      const where = message.location() && message.location().url;
      page.kovErrors.push('console error: ' + message.text() + (where ? ' (' + where + ')' : ''));
    }
  });
  return page;
}

module.exports = { unavailable, launch, watchedPage, watch };
