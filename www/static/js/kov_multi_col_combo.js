// The look-up combo of a record (MultiColDynCombo) and its columns
// (DynCol): a text field the user types into; after a short pause the
// control on the server is asked by a call-back for the rows that start
// with the text, which it answers with showRows; the rows show in a
// drop-down of one cell per column, and the chosen row's text, "::::" and
// record id go into the hidden input of the combo's HTML name, which the
// page posts. changeEvent(id, name), when the page sets one, runs after a
// change.
(function (global) {
  'use strict';

  const SEPARATOR = '::::';
  const PAUSE_MS = 250;

  class DynCol {
    constructor(table, field, width, id, value, description) {
      this.table = String(table);
      this.field = String(field);
      this.width = Number(width) || 100;
      this.id = Number(id);
      this.value = value === null || typeof value === 'undefined' ? '' : String(value);
      this.description = String(description || '');
    }
  }

  class MultiColDynCombo {
    constructor(name, cols, maxItems, top, left, width, inTemplate, useFixedList, useFillSQL, useCallBack, allowBlanks) {
      this.name = String(name);
      this.cols = Array.prototype.slice.call(cols || []);
      this.maxItems = Number(maxItems) || 50;
      this.top = Number(top) || 0;
      this.left = Number(left) || 0;
      this.width = Math.max(Number(width) || 0, 60);
      this.inTemplate = !!inTemplate;
      this.useFixedList = !!useFixedList;
      this.useFillSQL = !!useFillSQL;
      this.allowBlankValues = !!allowBlanks;
      this.val = '';
      this.valID = -1;
      this.previousVal = '';
      this.previousValID = -1;
      this.ddParentObj = null;
      this.extraQueryField = '';
      this.allowOtherVals = false;
      this.enabled = true;
      this.useSelQuery = true;
      this.recalcInputElemWidth = false;
      this.baseTable = '';
      this.changeEvent = null;
      this.rows = [];
      this.active = -1;
      this.timer = 0;
    }
    get hiddenInput() { return document.getElementById(this.name); }
    // The text field and the drop-down, after the hidden input.
    createDomObj() {
      const self = this;
      const hidden = this.hiddenInput;
      if (!hidden) throw new Error('MultiColDynCombo: no input ' + this.name);
      this.input = document.createElement('input');
      this.input.type = 'text';
      this.input.id = this.name + '_text';
      this.input.autocomplete = 'off';
      this.input.value = this.val;
      this.input.disabled = !this.enabled;
      this.input.style.width = this.width + 'px';
      this.input.setAttribute('role', 'combobox');
      hidden.parentNode.insertBefore(this.input, hidden.nextSibling);
      this.list = document.createElement('div');
      this.list.id = this.name + '_list';
      this.list.setAttribute('role', 'listbox');
      this.list.style.cssText = 'position:absolute;display:none;background:#fff;border:1px solid #557;' +
        'z-index:1000;max-height:20em;overflow:auto;font:12px sans-serif';
      hidden.parentNode.style.position = hidden.parentNode.style.position || 'relative';
      hidden.parentNode.appendChild(this.list);
      this.input.addEventListener('input', function () { self.typed(); });
      this.input.addEventListener('keydown', function (event) { self.key(event); });
      this.input.addEventListener('blur', function () {
        setTimeout(function () { self.left_(); }, 150);
      });
      this.writeHidden();
    }
    setControlValue(id, text) { this.choose(Number(id), String(text)); }
    writeHidden() {
      const hidden = this.hiddenInput;
      if (hidden) hidden.value = this.val === '' ? '' : this.val + SEPARATOR + this.valID;
    }
    typed() {
      const self = this;
      clearTimeout(this.timer);
      this.timer = setTimeout(function () { self.lookUp(self.input.value); }, PAUSE_MS);
    }
    lookUp(text) {
      return global.kovCallBack(this.name, { typed: text }, { lock: false });
    }
    // The server's answer: rows of [id, text of each column], for the text
    // typed then; an answer to an older text than the field's is dropped.
    showRows(rows, typed) {
      if (typed !== this.input.value) return;
      const self = this;
      this.rows = rows.slice(0, this.maxItems);
      this.active = -1;
      this.list.textContent = '';
      this.rows.forEach(function (row, index) {
        const line = document.createElement('div');
        line.className = 'kovComboRow';
        line.setAttribute('role', 'option');
        line.style.cssText = 'display:flex;cursor:pointer;padding:1px 3px';
        // A one-column answer starts with the id "-1" and one text; a
        // multi-column one has the id and one text per column.
        row.slice(1).forEach(function (text, c) {
          const cell = document.createElement('span');
          cell.style.width = ((self.cols[c] && self.cols[c].width) || 100) + 'px';
          cell.textContent = text;
          line.appendChild(cell);
        });
        line.addEventListener('mousedown', function (event) {
          event.preventDefault();
          self.pick(index);
        });
        self.list.appendChild(line);
      });
      this.list.style.left = '0px';
      this.list.style.top = (this.input.offsetTop + this.input.offsetHeight) + 'px';
      this.list.style.display = this.rows.length ? 'block' : 'none';
    }
    key(event) {
      if (this.list.style.display === 'none') return;
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        const by = event.key === 'ArrowDown' ? 1 : -1;
        this.active = Math.max(0, Math.min(this.rows.length - 1, this.active + by));
        Array.prototype.forEach.call(this.list.children, function (line, i) {
          line.style.background = i === this.active ? '#cde' : '';
        }, this);
        event.preventDefault();
      } else if (event.key === 'Enter' && this.active >= 0) {
        event.preventDefault();
        this.pick(this.active);
      } else if (event.key === 'Escape') {
        this.list.style.display = 'none';
      }
    }
    pick(index) {
      const row = this.rows[index];
      this.list.style.display = 'none';
      if (row) this.choose(Number(row[0]), row[1]);
    }
    // The field left without a pick: a text that matches the chosen row
    // stays; another is taken as a value without a record when the combo
    // allows that, else the chosen row's text comes back. An emptied field
    // clears the choice.
    left_() {
      if (!this.input || document.activeElement === this.input) return;
      this.list.style.display = 'none';
      const text = this.input.value;
      if (text === this.val) return;
      if (text === '') this.choose(-1, '');
      else if (this.allowOtherVals) this.choose(-1, text);
      else this.input.value = this.val;
    }
    choose(id, text) {
      this.previousVal = this.val;
      this.previousValID = this.valID;
      this.val = text;
      this.valID = text === '' ? -1 : id;
      if (this.cols[0]) {
        this.cols[0].value = this.val;
        this.cols[0].id = this.valID;
      }
      if (this.input) this.input.value = text;
      this.writeHidden();
      if ((this.val !== this.previousVal || this.valID !== this.previousValID) && typeof this.changeEvent === 'function')
        this.changeEvent(this.valID, this.val);
    }
  }

  Object.assign(global, { DynCol, MultiColDynCombo });
})(window);
