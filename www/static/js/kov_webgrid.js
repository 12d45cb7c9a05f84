// The client grid: a table built in the browser from column definitions and
// the grid XML the server put into the page (grid, rowCount, row<i> with
// cell<j>, each with type and value). Cells of kind 0 show their text; kind
// 1 is a text input, kind 2 a number input, kind 3 a check box ("1" or
// "0"). A submittable grid writes its XML into its hidden input (its HTML
// name) before every post, so the server receives the edits.
(function (global) {
  'use strict';

  const colAlignLeft = 'left';
  const colAlignRight = 'right';
  const colAlignCenter = 'center';
  const CELL_TEXT = 0;
  const CELL_EDIT = 1;
  const CELL_NUMBER = 2;
  const CELL_CHECK = 3;

  function childText(parent, name) {
    for (let node = parent.firstElementChild; node; node = node.nextElementSibling) {
      if (node.tagName === name) return node.textContent;
    }
    return '';
  }

  function childElement(parent, name) {
    for (let node = parent.firstElementChild; node; node = node.nextElementSibling) {
      if (node.tagName === name) return node;
    }
    return null;
  }

  class KovWebGrid {
    constructor(name) {
      this.name = String(name);
      this.gridHeaderCss = '';
      this.gridHeaderCssFF = '';
      this.useFixedTableLayoutForFirefox = false;
      this.execAfterAddRow = null;
      this.execAfterSetRowData = null;
      this.useInternalResizeManager = false;
      this.isSubmitable = false;
      this.columns = [];
      this.rows = [];
      this.positionColumn = false;
      this.managementColumn = false;
      this.table = null;
      this.submitHooked = false;
    }

    get container() {
      return document.getElementById(this.name + 'div');
    }

    get input() {
      return document.getElementById(this.name);
    }

    // The table and its header row, inside the container.
    createComps() {
      const box = this.container;
      if (!box) throw new Error('KovWebGrid: there is no element ' + this.name + 'div');
      this.table = document.createElement('table');
      this.table.id = this.name + '_table';
      this.table.className = 'kovWebGrid';
      if (this.useFixedTableLayoutForFirefox) this.table.style.tableLayout = 'fixed';
      this.table.appendChild(document.createElement('thead')).appendChild(document.createElement('tr'));
      this.table.appendChild(document.createElement('tbody'));
      box.appendChild(this.table);
      if (!this.submitHooked && typeof global.kovAddBeforeSubmit === 'function') {
        this.submitHooked = true;
        const grid = this;
        global.kovAddBeforeSubmit(function () {
          if (grid.isSubmitable) grid.setSubmitValue();
        });
      }
    }

    headerRow() {
      return this.table.tHead.rows[0];
    }

    addHeader(text, width, align, hint) {
      const th = document.createElement('th');
      th.textContent = text;
      if (width) th.style.width = width === 'auto' ? '' : width;
      th.style.textAlign = align || colAlignLeft;
      if (hint) th.title = hint;
      const css = /firefox/i.test(global.navigator.userAgent) && this.gridHeaderCssFF ? this.gridHeaderCssFF : this.gridHeaderCss;
      if (css) th.className = css;
      this.headerRow().appendChild(th);
      return th;
    }

    addPositionColumn() {
      this.positionColumn = true;
      this.addHeader('#', '30px', colAlignRight, '');
    }

    // title, width ("auto", "<n>px" or "<n>%"), two flags, the cell kind,
    // the alignment, two flags, the header's tool tip.
    addColumn(title, width, flag1, flag2, kind, align, flag3, flag4, hint) {
      this.columns.push({ title: String(title), width: String(width), kind: Number(kind), align: align || colAlignLeft });
      this.addHeader(String(title), String(width), align, hint);
    }

    addManagementColumn() {
      this.managementColumn = true;
      const th = this.addHeader('', '60px', colAlignCenter, '');
      const add = document.createElement('a');
      add.href = '#';
      add.className = 'kovGridAddRow';
      add.textContent = '+';
      const grid = this;
      add.addEventListener('click', function (event) {
        event.preventDefault();
        grid.addRow(grid.columns.map(function (c) { return { type: c.kind, value: '' }; }));
      });
      th.appendChild(add);
    }

    // Rows of cells ({ type, value }) from the grid XML.
    setGridDataFromXml(xml) {
      const doc = new DOMParser().parseFromString(String(xml), 'text/xml');
      if (doc.getElementsByTagName('parsererror').length > 0) throw new Error('KovWebGrid: the grid XML is not well-formed');
      const root = doc.documentElement;
      const count = parseInt(childText(root, 'rowCount'), 10) || 0;
      this.clearRows();
      for (let i = 0; i < count; ++i) {
        const row = childElement(root, 'row' + i);
        const cells = [];
        for (let j = 0; j < this.columns.length; ++j) {
          const cell = row ? childElement(row, 'cell' + j) : null;
          cells.push({
            type: cell ? parseInt(childText(cell, 'type'), 10) || 0 : this.columns[j].kind,
            value: cell ? childText(cell, 'value') : ''
          });
        }
        this.addRow(cells, true);
        this.runHook(this.execAfterSetRowData, this.rows.length - 1);
      }
      if (this.isSubmitable) this.setSubmitValue();
    }

    clearRows() {
      this.rows = [];
      const body = this.table.tBodies[0];
      while (body.firstChild) body.removeChild(body.firstChild);
    }

    runHook(hook, index) {
      if (typeof hook === 'function') hook(this, index);
    }

    addRow(cells, fromData) {
      const grid = this;
      const row = { cells: cells.map(function (c) { return { type: c.type, value: String(c.value) }; }) };
      this.rows.push(row);
      const tr = document.createElement('tr');
      tr.className = this.rows.length % 2 === 0 ? 'odd' : 'even';
      if (this.positionColumn) {
        const td = tr.insertCell(-1);
        td.className = 'kovGridPosition';
        td.style.textAlign = colAlignRight;
      }
      row.cells.forEach(function (cell, j) {
        const column = grid.columns[j] || { align: colAlignLeft, kind: cell.type };
        const td = tr.insertCell(-1);
        td.style.textAlign = column.align;
        td.appendChild(grid.cellElement(row, cell, j));
      });
      if (this.managementColumn) {
        const td = tr.insertCell(-1);
        const remove = document.createElement('a');
        remove.href = '#';
        remove.className = 'kovGridDeleteRow';
        remove.textContent = '\u2212';
        remove.addEventListener('click', function (event) {
          event.preventDefault();
          grid.deleteRow(grid.rows.indexOf(row));
        });
        td.appendChild(remove);
      }
      this.table.tBodies[0].appendChild(tr);
      this.renumber();
      if (!fromData) {
        this.runHook(this.execAfterAddRow, this.rows.length - 1);
        if (this.isSubmitable) this.setSubmitValue();
      }
      return this.rows.length - 1;
    }

    cellElement(row, cell, column) {
      const grid = this;
      const changed = function (value) {
        cell.value = value;
        if (grid.isSubmitable) grid.setSubmitValue();
      };
      let el;
      if (cell.type === CELL_EDIT || cell.type === CELL_NUMBER) {
        el = document.createElement('input');
        el.type = cell.type === CELL_NUMBER ? 'number' : 'text';
        el.value = cell.value;
        el.addEventListener('input', function () { changed(el.value); });
      } else if (cell.type === CELL_CHECK) {
        el = document.createElement('input');
        el.type = 'checkbox';
        el.checked = cell.value === '1';
        el.addEventListener('change', function () { changed(el.checked ? '1' : '0'); });
      } else {
        el = document.createElement('span');
        el.textContent = cell.value;
      }
      el.className = 'kovGridCell';
      el.setAttribute('data-col', String(column));
      return el;
    }

    deleteRow(index) {
      if (index < 0 || index >= this.rows.length) return;
      this.rows.splice(index, 1);
      this.table.tBodies[0].deleteRow(index);
      this.renumber();
      if (this.isSubmitable) this.setSubmitValue();
    }

    renumber() {
      if (!this.positionColumn) return;
      Array.prototype.forEach.call(this.table.tBodies[0].rows, function (tr, i) {
        tr.cells[0].textContent = String(i + 1);
      });
    }

    getRowsCount() {
      return this.rows.length;
    }

    getCellValue(row, column) {
      return this.rows[row].cells[column].value;
    }

    // The grid XML of the rows as they stand now.
    getGridXml() {
      const doc = document.implementation.createDocument(null, 'grid', null);
      const root = doc.documentElement;
      root.appendChild(doc.createElement('rowCount')).textContent = String(this.rows.length);
      this.rows.forEach(function (row, i) {
        const r = root.appendChild(doc.createElement('row' + i));
        row.cells.forEach(function (cell, j) {
          const c = r.appendChild(doc.createElement('cell' + j));
          c.appendChild(doc.createElement('type')).textContent = String(cell.type);
          c.appendChild(doc.createElement('value')).textContent = cell.value;
        });
      });
      return new XMLSerializer().serializeToString(doc);
    }

    // Writes the grid XML into the hidden input the page posts.
    setSubmitValue() {
      const input = this.input;
      if (input) input.value = this.getGridXml();
    }
  }

  Object.assign(global, { KovWebGrid, colAlignLeft, colAlignRight, colAlignCenter });
})(window);
