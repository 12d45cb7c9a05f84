// The search selections panel: lines of a table field with an operator, a
// value and an importance, the skill lines and the search dates, drawn from
// the selection XML the server put into the page (compsXml). Every edit
// writes the selection back as XML into the control's hidden input (its
// HTML name), and so does every post, so the server reads what the user
// sees. The server writes text values HTML-encoded inside the XML; the
// panel decodes them once when it reads such a selection and posts plain
// XML-escaped text, its top element marked plain="1" (the server's reader
// ignores attributes), so that a posted selection shown again is not
// decoded twice.
(function (global) {
  'use strict';

  const OPERATORS = ['=', '<>', '<', '>', 'Contains', 'Near', '>=', '<=', 'in', 'is Null', 'is not Null', 'not in'];
  const OPER_IN = 8;
  const IMPORTANCES = [['', 'Vital'], ['I', 'Important'], ['A', 'Advantage']];

  function childElement(parent, name) {
    for (let node = parent ? parent.firstElementChild : null; node; node = node.nextElementSibling) {
      if (node.tagName === name) return node;
    }
    return null;
  }

  function childText(parent, name) {
    const node = childElement(parent, name);
    return node ? node.textContent : '';
  }

  function setChildText(doc, parent, name, text) {
    let node = childElement(parent, name);
    if (!node) {
      node = doc.createElement(name);
      parent.appendChild(node);
    }
    node.textContent = String(text);
    return node;
  }

  // The server's HTML encoding of a text value taken back.
  function htmlDecode(text) {
    return String(text).split('&zwj;').join('')
      .replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"')
      .replace(/&#39;/g, "'").replace(/&amp;/g, '&');
  }

  function decodeTexts(node) {
    for (let child = node.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === 3) child.nodeValue = htmlDecode(child.nodeValue);
      else if (child.nodeType === 1) decodeTexts(child);
    }
  }

  const EMPTY_SELECTION = '<selection><date><range>0</range><sdate></sdate><edate></edate></date>' +
    '<quickexp>false</quickexp><keyattrexp>true</keyattrexp><quicksel></quicksel>' +
    '<quickselunescaped>false</quickselunescaped><job><id>0</id><val></val></job>' +
    '<avail><use>false</use><val>0</val></avail><dranges></dranges><keyattrs></keyattrs>' +
    '<docsearch><doc></doc><val></val></docsearch><tblsels></tblsels><sklsels></sklsels></selection>';

  function parseXml(text) {
    const doc = new DOMParser().parseFromString(text, 'text/xml');
    return doc.getElementsByTagName('parsererror').length ? null : doc;
  }

  // The names of a history list, "a, b or c".
  function historyNames(historyNode) {
    const names = [];
    for (let hist = historyNode ? historyNode.firstElementChild : null; hist; hist = hist.nextElementSibling) {
      const name = childText(hist, 'name').trim();
      if (name) names.push(name);
    }
    if (names.length < 2) return names.join('');
    return names.slice(0, -1).join(', ') + ' or ' + names[names.length - 1];
  }

  function element(tag, attrs, text) {
    const el = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) el.setAttribute(k, v);
    if (text !== undefined) el.textContent = text;
    return el;
  }

  function select(options, value, disabled) {
    const el = element('select');
    for (const [v, caption] of options) {
      const option = element('option', { value: v }, caption);
      if (String(v) === String(value)) option.selected = true;
      el.appendChild(option);
    }
    el.disabled = !!disabled;
    return el;
  }

  class Selections {
    constructor(name, left, top, width, displayDates, displaySkills, table, caption,
      isRoleSel, allowEdit, printMode, isAdvSel, hasTables) {
      this.name = String(name);
      this.left = left;
      this.top = top;
      this.width = width;
      this.displayDates = !!displayDates;
      this.displaySkills = !!displaySkills;
      this.table = String(table);
      this.caption = String(caption);
      this.isRoleSel = !!isRoleSel;
      this.allowEdit = !!allowEdit && !printMode;
      this.printMode = !!printMode;
      this.isAdvSel = !!isAdvSel;
      this.selTbls = hasTables ? [] : null;
      this.isInSearchMode = false;
      this.isViewTemplSel = false;
      this.fields = [];
      this.calcFieldsFlag = '';
      this.compsXml = '';
      this.origXml = '';
      this.doc = null;
      this.ddParent = null;
      this.doOnSetTopCoords = null;
      this.doOnSearch = null;
      this.disableClearAllBtnWhenControlsAreCleared = false;
      this.hooked = false;
    }

    get container() { return document.getElementById(this.name + 'div'); }
    get input() { return document.getElementById(this.name); }

    createComps() {
      const box = this.container;
      if (!box) return;
      box.classList.add('kovSelections');
      box.appendChild(element('div', { class: 'kovSelCaption' }, this.caption));
      if (this.displayDates) {
        const dates = element('div', { class: 'kovSelDates' });
        this.startInput = element('input', { type: 'text', id: this.name + '_sdate', size: '10' });
        this.endInput = element('input', { type: 'text', id: this.name + '_edate', size: '10' });
        for (const input of [this.startInput, this.endInput]) {
          input.disabled = !this.allowEdit;
          input.addEventListener('change', () => this.writeXml());
        }
        dates.append('From ', this.startInput, ' to ', this.endInput);
        box.appendChild(dates);
      }
      this.linesBody = element('tbody');
      const lines = element('table', { id: this.name + '_lines', class: 'kovSelLines' });
      lines.appendChild(this.linesBody);
      box.appendChild(lines);
      if (this.displaySkills) {
        this.skillsBody = element('tbody');
        const skills = element('table', { id: this.name + '_skills', class: 'kovSelLines' });
        skills.appendChild(this.skillsBody);
        box.appendChild(skills);
      }
      if (this.allowEdit) {
        this.addLink = element('a', { href: '#', id: this.name + '_add' }, 'Add line');
        this.addLink.addEventListener('click', (e) => { e.preventDefault(); this.addLine(); });
        this.clearLink = element('a', { href: '#', id: this.name + '_clear' }, 'Clear all');
        this.clearLink.addEventListener('click', (e) => { e.preventDefault(); this.clearAll(); });
        box.append(this.addLink, ' ', this.clearLink);
      }
      if (!this.hooked && typeof global.kovAddBeforeSubmit === 'function') {
        this.hooked = true;
        global.kovAddBeforeSubmit(() => this.writeXml());
      }
    }

    setTopCoords() {
      const box = this.container;
      if (box && this.top) box.style.marginTop = '0';
      if (typeof this.doOnSetTopCoords === 'function') this.doOnSetTopCoords();
    }

    // The fields a user may select: <fields><field><name/><descr/></field>...
    setTblOptsXml(xml) {
      this.fields = [];
      const doc = parseXml(xml);
      const top = doc ? doc.documentElement : null;
      for (let f = top ? top.firstElementChild : null; f; f = f.nextElementSibling) {
        this.fields.push([childText(f, 'name'), childText(f, 'descr')]);
      }
    }

    setCompsFromXml() {
      this.doc = (this.compsXml && parseXml(this.compsXml)) || parseXml(EMPTY_SELECTION);
      const top = this.doc.documentElement;
      // The server writes its own selections HTML-encoded; what this panel
      // posted comes back as it was sent, marked plain.
      if (top.getAttribute('plain') !== '1') decodeTexts(top);
      top.setAttribute('plain', '1');
      // A multi-valued line's value is a history list, text in the server's XML.
      for (const group of ['tblsels', 'sklsels']) {
        for (let line = childElement(top, group) ? childElement(top, group).firstElementChild : null; line;
          line = line.nextElementSibling) {
          const val = childElement(line, 'val');
          if (childText(line, 'ismultival') !== 'true' || !val || val.firstElementChild) continue;
          const history = parseXml(val.textContent || '<history></history>');
          val.textContent = '';
          if (history) val.appendChild(this.doc.importNode(history.documentElement, true));
        }
      }
      this.redraw();
    }

    // Draws the panel from the document as it stands.
    redraw() {
      const top = this.doc.documentElement;
      if (this.startInput) {
        const date = childElement(top, 'date');
        this.startInput.value = childText(date, 'sdate');
        this.endInput.value = childText(date, 'edate');
      }
      this.linesBody.textContent = '';
      const tables = childElement(top, 'tblsels');
      for (let line = tables ? tables.firstElementChild : null; line; line = line.nextElementSibling) {
        this.showLine(line);
      }
      if (this.skillsBody) {
        this.skillsBody.textContent = '';
        const skills = childElement(top, 'sklsels');
        for (let line = skills ? skills.firstElementChild : null; line; line = line.nextElementSibling) {
          const row = element('tr', { class: 'kovSelSkill' });
          const oper = Number(childText(line, 'oper')) || 0;
          row.append(element('td', {}, childText(line, 'attrname') + ' - ' + childText(line, 'fieldname')),
            element('td', {}, OPERATORS[oper] || '='),
            element('td', {}, childText(line, 'ismultival') === 'true'
              ? historyNames(childElement(line, 'val').firstElementChild) : childText(line, 'val')));
          this.skillsBody.appendChild(row);
        }
      }
      this.writeXml();
    }

    // One table line as a row of the panel; the row keeps its XML element.
    showLine(line) {
      const locked = childText(line, 'locked') === '1' || !this.allowEdit;
      const multi = childText(line, 'ismultival') === 'true';
      const row = element('tr', { class: 'kovSelLine' });
      row.selLine = line;
      const fieldOptions = this.fields.slice();
      const field = childText(line, 'field');
      if (!fieldOptions.some(([n]) => n === field)) fieldOptions.unshift([field, field]);
      const fieldSel = select(fieldOptions, field, locked);
      const operSel = select(OPERATORS.map((o, i) => [String(i), o]), childText(line, 'oper') || '0', locked || multi);
      const value = element('input', { type: 'text' });
      value.value = multi ? historyNames(childElement(line, 'val').firstElementChild) : childText(line, 'val');
      value.disabled = locked || multi;
      const imp = select(IMPORTANCES, childText(line, 'imp'), locked);
      row.append(element('td'), element('td'), element('td'), element('td'));
      row.cells[0].appendChild(fieldSel);
      row.cells[1].appendChild(operSel);
      row.cells[2].appendChild(value);
      row.cells[3].appendChild(imp);
      const cells = [fieldSel, operSel, value, imp];
      for (const c of cells) c.addEventListener('change', () => this.writeXml());
      if (!locked) {
        const remove = element('a', { href: '#', class: 'kovSelRemove' }, 'Remove');
        remove.addEventListener('click', (e) => {
          e.preventDefault();
          line.parentNode.removeChild(line);
          row.parentNode.removeChild(row);
          this.writeXml();
        });
        const td = element('td');
        td.appendChild(remove);
        row.appendChild(td);
      }
      row.selCells = cells;
      this.linesBody.appendChild(row);
    }

    addLine() {
      const tables = childElement(this.doc.documentElement, 'tblsels');
      const line = this.doc.createElement('tblsel');
      const first = this.fields.length ? this.fields[0][0] : '';
      for (const [name, text] of [['tbllogical', '0'], ['table', this.table], ['field', first], ['oper', '0'],
        ['id', '-1'], ['val', ''], ['imp', ''], ['locked', '0'], ['ismultival', 'false']]) {
        setChildText(this.doc, line, name, text);
      }
      tables.appendChild(line);
      this.showLine(line);
      this.writeXml();
    }

    clearAll() {
      const top = this.doc.documentElement;
      for (const group of ['tblsels', 'sklsels']) {
        const node = childElement(top, group);
        for (let line = node ? node.firstElementChild : null; line;) {
          const next = line.nextElementSibling;
          if (childText(line, 'locked') !== '1') node.removeChild(line);
          line = next;
        }
      }
      this.redraw();
    }

    // The panel's state into the document, then the document into compsXml
    // and the hidden input.
    writeXml() {
      if (!this.doc) return;
      const top = this.doc.documentElement;
      if (this.startInput) {
        const date = childElement(top, 'date') || top.insertBefore(this.doc.createElement('date'), top.firstChild);
        setChildText(this.doc, date, 'sdate', this.startInput.value.trim());
        setChildText(this.doc, date, 'edate', this.endInput.value.trim());
      }
      for (const row of Array.from(this.linesBody.rows)) {
        const line = row.selLine;
        const [fieldSel, operSel, value, imp] = row.selCells;
        setChildText(this.doc, line, 'field', fieldSel.value);
        setChildText(this.doc, line, 'imp', imp.value);
        if (childText(line, 'ismultival') === 'true') continue;
        setChildText(this.doc, line, 'oper', operSel.value);
        setChildText(this.doc, line, 'val', value.value);
      }
      this.compsXml = new XMLSerializer().serializeToString(top);
      if (this.input) this.input.value = this.compsXml;
      this.refreshClearAllBtnEnabledStatus();
    }

    lineCount() {
      return this.linesBody ? this.linesBody.rows.length : 0;
    }

    refreshClearAllBtnEnabledStatus() {
      if (!this.clearLink) return;
      const empty = this.lineCount() === 0 && !(this.skillsBody && this.skillsBody.rows.length);
      const off = this.disableClearAllBtnWhenControlsAreCleared && empty;
      this.clearLink.classList.toggle('disabled', off);
      this.clearLink.setAttribute('aria-disabled', off ? 'true' : 'false');
    }

    setExecAfterSetValueToKeyAttrs() {
      this.refreshClearAllBtnEnabledStatus();
    }
  }

  global.Selections = Selections;
})(typeof window !== 'undefined' ? window : globalThis);
