// The multi-value combo (HistCombo): the records picked so far, each with
// a button that takes it out, and a text field whose typed letters are
// looked up by a call-back to the control on the server (answered with
// showRows); a picked row is added with today's date. The hidden input of
// the combo's HTML name holds the entries as history XML:
// <history><hist><id>12</id><name>Smith</name><date>5/3/2024</date></hist>
// </history>, read when the combo is made and written after every change.
(function (global) {
  'use strict';

  const PAUSE_MS = 250;

  function xmlText(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&apos;');
  }
  function todayText() {
    const d = new Date();
    return d.getDate() + '/' + (d.getMonth() + 1) + '/' + d.getFullYear();
  }
  function childText(el, name) {
    const child = el.getElementsByTagName(name)[0];
    return child ? child.textContent : '';
  }

  // An entry's record id: a whole number, else -1 (no record; an empty id
  // is not record 0).
  function entryId(text) {
    const t = String(text).trim();
    return /^-?\d+$/.test(t) ? Number(t) : -1;
  }

  // The entries of a history XML; none for a text that is no such XML.
  function readHistory(xml) {
    if (!xml) return [];
    const doc = new DOMParser().parseFromString(xml, 'application/xml');
    const top = doc.documentElement;
    if (!top || top.nodeName !== 'history' || doc.getElementsByTagName('parsererror').length) return [];
    return Array.prototype.filter.call(top.children, function (el) { return el.nodeName === 'hist'; })
      .map(function (el) {
        return { id: entryId(childText(el, 'id')), name: childText(el, 'name'), date: childText(el, 'date') };
      });
  }
  function historyXml(entries) {
    return '<history>' + entries.map(function (e) {
      return '<hist><id>' + e.id + '</id><name>' + xmlText(e.name) + '</name><date>' + xmlText(e.date) + '</date></hist>';
    }).join('') + '</history>';
  }

  class HistCombo {
    constructor(name, table, ddParent, useCallBack, unused, field) {
      this.name = String(name);
      this.table = String(table);
      this.ddParent = ddParent;
      this.field = String(field || '');
      this.extQuery = '';
      this.enabled = true;
      this.width = 200;
      this.allowBlankValues = false;
      this.entries = [];
      this.rows = [];
      this.timer = 0;
    }
    get hiddenInput() { return document.getElementById(this.name); }
    createElem() {
      const self = this;
      const hidden = this.hiddenInput;
      if (!hidden) throw new Error('HistCombo: no input ' + this.name);
      this.entries = readHistory(hidden.value);
      this.box = document.createElement('div');
      this.box.id = this.name + '_entries';
      this.box.style.cssText = 'width:' + this.width + 'px;border:1px solid #99a;min-height:1.5em;position:relative';
      this.input = document.createElement('input');
      this.input.type = 'text';
      this.input.id = this.name + '_text';
      this.input.autocomplete = 'off';
      this.input.disabled = !this.enabled;
      this.input.style.width = (this.width - 4) + 'px';
      this.list = document.createElement('div');
      this.list.id = this.name + '_list';
      this.list.setAttribute('role', 'listbox');
      this.list.style.cssText = 'position:absolute;display:none;background:#fff;border:1px solid #557;z-index:1000;font:12px sans-serif';
      hidden.parentNode.appendChild(this.box);
      hidden.parentNode.appendChild(this.input);
      hidden.parentNode.appendChild(this.list);
      this.input.addEventListener('input', function () {
        clearTimeout(self.timer);
        self.timer = setTimeout(function () {
          global.kovCallBack(self.name, { typed: self.input.value }, { lock: false });
        }, PAUSE_MS);
      });
      this.input.addEventListener('blur', function () {
        setTimeout(function () { self.list.style.display = 'none'; }, 150);
      });
      this.draw();
    }
    draw() {
      const self = this;
      this.box.textContent = '';
      this.entries.forEach(function (entry, index) {
        const chip = document.createElement('span');
        chip.className = 'kovHistEntry';
        chip.style.cssText = 'display:inline-block;margin:1px;padding:0 3px;background:#dde';
        chip.textContent = entry.name;
        if (self.enabled) {
          const remove = document.createElement('button');
          remove.type = 'button';
          remove.className = 'kovHistRemove';
          remove.textContent = '\u00d7';
          remove.addEventListener('click', function () { self.remove(index); });
          chip.appendChild(remove);
        }
        self.box.appendChild(chip);
      });
      const hidden = this.hiddenInput;
      if (hidden) hidden.value = this.entries.length ? historyXml(this.entries) : '';
    }
    remove(index) {
      this.entries.splice(index, 1);
      this.draw();
    }
    // A record already picked is not added twice.
    add(id, name) {
      if (!this.allowBlankValues && String(name) === '') return;
      if (this.entries.some(function (e) { return e.id === id && e.name === name; })) return;
      this.entries.push({ id: id, name: String(name), date: todayText() });
      this.draw();
    }
    // The server's rows for the text typed: [-1, text] or [id, text, ...].
    showRows(rows, typed) {
      if (typed !== this.input.value) return;
      const self = this;
      this.rows = rows;
      this.list.textContent = '';
      rows.forEach(function (row) {
        const line = document.createElement('div');
        line.className = 'kovComboRow';
        line.setAttribute('role', 'option');
        line.style.cssText = 'cursor:pointer;padding:1px 3px';
        line.textContent = row[1];
        line.addEventListener('mousedown', function (event) {
          event.preventDefault();
          self.add(entryId(row[0]), row[1]);
          self.input.value = '';
          self.list.style.display = 'none';
        });
        self.list.appendChild(line);
      });
      this.list.style.left = '0px';
      this.list.style.top = (this.input.offsetTop + this.input.offsetHeight) + 'px';
      this.list.style.display = rows.length ? 'block' : 'none';
    }
  }

  Object.assign(global, { HistCombo });
})(window);
