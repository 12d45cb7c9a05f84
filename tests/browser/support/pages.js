// The test pages: the page skeleton the server writes (one form with the
// hidden fields, the library's script files, the settings script and the
// init block) filled with a test's own settings and init statements, and
// written under the running kovaniweb's "Files/test", so kovaniweb serves
// them like any static page. The escapers here are the test's own,
// written from the rules the server's escapers follow, not shared with it.
'use strict';
const fs = require('fs');
const path = require('path');

const TEMPLATE = fs.readFileSync(path.join(__dirname, '..', 'pages', 'core_page.html'), 'utf8');

// Text as a single-quoted script literal that is safe inside a script
// element: \ ' " CR LF U+2028 U+2029 escaped, and < > & as \x3C \x3E \x26.
function jsLiteral(text) {
  const map = {
    '\\': '\\\\', "'": "\\'", '"': '\\"', '\r': '\\r', '\n': '\\n', '\u2028': '\\u2028',
    '\u2029': '\\u2029', '<': '\\x3C', '>': '\\x3E', '&': '\\x26'
  };
  return "'" + text.replace(/[\\'"\r\n\u2028\u2029<>&]/g, (c) => map[c]) + "'";
}

function htmlEncode(text) {
  const map = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
  return text.replace(/[&<>"']/g, (c) => map[c]);
}

// Writes Files/test/<name>.html; returns its path below the server root.
function writePage(server, name, { session, settings = '', init = '' }) {
  const html = TEMPLATE.replace('{{SESSION}}', htmlEncode(session))
    .replace('{{SETTINGS}}', () => settings)
    .replace('{{INIT}}', () => init);
  fs.writeFileSync(path.join(server.filesDir, 'test', name + '.html'), html);
  return '/Files/test/' + name + '.html';
}

module.exports = { jsLiteral, htmlEncode, writePage };
