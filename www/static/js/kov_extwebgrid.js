// The extended client grid: a KovWebGrid whose rows can be sorted by a
// column (a click on its header, a second click the other way) and chosen
// by a click (the chosen row is marked and handed to onRowSelected).
(function (global) {
  'use strict';

  if (typeof global.KovWebGrid !== 'function') throw new Error('KovExtWebGrid needs KovWebGrid loaded first');

  class KovExtWebGrid extends global.KovWebGrid {
    constructor(name) {
      super(name);
      this.sortColumn = -1;
      this.sortDescending = false;
      this.selectedRow = -1;
      this.onRowSelected = null;
    }

    addColumn(title, width, flag1, flag2, kind, align, flag3, flag4, hint) {
      super.addColumn(title, width, flag1, flag2, kind, align, flag3, flag4, hint);
      const column = this.columns.length - 1;
      const th = this.headerRow().lastElementChild;
      th.style.cursor = 'pointer';
      const grid = this;
      th.addEventListener('click', function () {
        grid.sortByColumn(column, grid.sortColumn === column ? !grid.sortDescending : false);
      });
    }

    // Numbers compare as numbers, other texts by the user's locale.
    sortByColumn(column, descending) {
      if (column < 0 || column >= this.columns.length) return;
      const numeric = this.rows.every(function (r) { return r.cells[column].value.trim() !== '' && !isNaN(Number(r.cells[column].value)); });
      const rows = this.rows.slice().sort(function (a, b) {
        const x = a.cells[column].value;
        const y = b.cells[column].value;
        const order = numeric ? Number(x) - Number(y) : x.localeCompare(y);
        return descending ? -order : order;
      });
      this.sortColumn = column;
      this.sortDescending = !!descending;
      this.clearRows();
      const grid = this;
      rows.forEach(function (row) { grid.addRow(row.cells, true); });
      this.selectedRow = -1;
      if (this.isSubmitable) this.setSubmitValue();
    }

    addRow(cells, fromData) {
      const index = super.addRow(cells, fromData);
      const tr = this.table.tBodies[0].rows[index];
      const grid = this;
      tr.addEventListener('click', function () {
        grid.selectRow(Array.prototype.indexOf.call(tr.parentNode.rows, tr));
      });
      return index;
    }

    selectRow(index) {
      const body = this.table.tBodies[0];
      if (this.selectedRow >= 0 && body.rows[this.selectedRow]) body.rows[this.selectedRow].classList.remove('selected');
      this.selectedRow = index;
      if (index >= 0 && body.rows[index]) body.rows[index].classList.add('selected');
      if (typeof this.onRowSelected === 'function') this.onRowSelected(this, index);
    }
  }

  global.KovExtWebGrid = KovExtWebGrid;
})(window);
