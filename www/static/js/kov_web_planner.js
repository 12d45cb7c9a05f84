// The web planner's browser object (KovWebPlanner), as far as the portal
// has it so far: it takes every setting the server's statements send,
// shows the date range and the rows it was given (the single resource or
// job with its name), keeps its state in the hidden input of the
// planner's HTML name and posts clicks on a row's name back to the server.
// The wall chart's bookings come from the planner's data request, which
// the portal does not answer yet: getWallChartData asks for nothing.
//
// The state in the hidden input, percent-encoded:
// <state><startdate>5/3/2024</startdate><projview>false</projview>
// <showbkg>true</showbkg><showbrq>false</showbrq><showghost>false</showghost></state>
// A name click posts the page with the planner acting and
// <click><action>nameclick</action><id>2</id><name>Smith, John</name></click>
// ("projnameclick" in the job view) as its parameter.
(function (global) {
  'use strict';

  function xmlText(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&apos;');
  }
  function childText(el, name) {
    const child = el.getElementsByTagName(name)[0];
    return child ? child.textContent : null;
  }

  // An extra column beside the names.
  function KovWebPlannerNameCol(fieldName, fieldDescr, fieldWidth) {
    this.fieldName = fieldName;
    this.fieldDescr = fieldDescr;
    this.fieldWidth = fieldWidth;
  }

  // A notebook the planner opens, made from its JSON object.
  function KovNotebook(data) {
    Object.assign(this, data || {});
  }

  function KovWebPlanner(name, left, top, width, height, startDate, endDate, useTeams, useJAS) {
    this.name = name;
    this.left = left;
    this.top = top;
    this.width = width;
    this.height = height;
    this.startDate = startDate;
    this.endDate = endDate;
    this.useTeams = useTeams;
    this.useJAS = useJAS;
    this.plannerNameCols = [];
    this.bkgSelTables = [];
    this.singleId = -1;
    this.singleName = '';
    this.scrollToId = -1;
    this.isProjView = true;
    this.showBkg = true;
    this.showBrq = false;
    this.showGhost = false;
    this.forecastMode = false;
    this.notebook = null;
    this.defaultNotebook = null;
    this.viewSettingsXml = '';
    this.nameQuery = '';
    this.bkgQuery = '';
    this.nameTable = '';
    this.cookiesKey = '';
    this.alwaysRefresh = false;
    this.allowEditMasterRec = false;
    this.useFullWinWidth = false;
  }

  KovWebPlanner.prototype = {
    setUniqueCookiesKey: function (key) { this.cookiesKey = key; },
    setAlwaysRefresh: function (on) { this.alwaysRefresh = on; },
    setNameTable: function (table) { this.nameTable = table; },
    setNameQuery: function (query) { this.nameQuery = query; },
    setBkgQuery: function (query) { this.bkgQuery = query; },
    setScrollToId: function (id) { this.scrollToId = id; },
    setSingleId: function (id, name) {
      this.singleId = id;
      this.singleName = name;
    },
    setStartDate: function (text) { this.startDate = text; },
    setUseFullWinWidth: function (on) { this.useFullWinWidth = on; },
    setNameWidthFromNameCols: function () {
      this.nameWidth = this.plannerNameCols.reduce(function (sum, col) { return sum + col.fieldWidth; }, 150);
    },
    setAllowEditMasterRec: function (on) { this.allowEditMasterRec = on; },
    setForecastMode: function (on) { this.forecastMode = on; },
    setNotebook: function (notebook) {
      this.notebook = notebook;
      return notebook !== null;
    },
    setDefaultNotebook: function (notebook) {
      this.defaultNotebook = notebook;
      return notebook !== null;
    },
    setViewTemplateFromXml: function (xml) { this.viewSettingsXml = xml || ''; },
    setViewSettingsFromExistingNotebook: function (xml) { this.viewSettingsXml = xml || ''; },
    // The settings come with the page (the settings script).
    getSettings: function () {},
    setCellDimensions: function () {},
    setForecastSecurity: function () {},
    createActionBar: function () {},
    createMenuBar: function () {},
    createMenus: function () {},
    getWallChartData: function () {},

    input: function () { return document.getElementById(this.name); },

    // The state the server rendered back into the hidden input.
    setDataFromComp: function () {
      const input = this.input();
      if (!input || input.value === '') return;
      const doc = new DOMParser().parseFromString(decodeURIComponent(input.value), 'application/xml');
      if (doc.getElementsByTagName('parsererror').length) return;
      const top = doc.documentElement;
      const start = childText(top, 'startdate');
      if (start) this.startDate = start;
      const flag = function (name, was) {
        const text = childText(top, name);
        return text === null ? was : text === 'true';
      };
      this.isProjView = flag('projview', this.isProjView);
      this.showBkg = flag('showbkg', this.showBkg);
      this.showBrq = flag('showbrq', this.showBrq);
      this.showGhost = flag('showghost', this.showGhost);
    },

    stateXml: function () {
      return '<state><startdate>' + xmlText(this.startDate) + '</startdate><projview>' + this.isProjView +
        '</projview><showbkg>' + this.showBkg + '</showbkg><showbrq>' + this.showBrq + '</showbrq><showghost>' +
        this.showGhost + '</showghost></state>';
    },
    writeState: function () {
      const input = this.input();
      if (input) input.value = encodeURIComponent(this.stateXml());
    },

    // Draws the date range and the rows, and writes the state before any
    // post of the page.
    initWebPlanner: function () {
      const self = this;
      const holder = document.getElementById(this.name + 'div');
      if (!holder) throw new Error('KovWebPlanner: the page has no element ' + this.name + 'div');
      const chart = document.createElement('div');
      chart.id = this.name + '_chart';
      chart.className = 'kovPlanner';
      const range = document.createElement('div');
      range.id = this.name + '_range';
      range.textContent = this.startDate + ' - ' + this.endDate;
      chart.appendChild(range);
      const names = document.createElement('div');
      names.id = this.name + '_names';
      if (this.singleId >= 0) {
        const row = document.createElement('a');
        row.href = '#';
        row.id = this.name + '_name_' + this.singleId;
        row.setAttribute('data-id', String(this.singleId));
        row.textContent = this.singleName;
        row.addEventListener('click', function (e) {
          e.preventDefault();
          self.nameClicked(self.singleId, self.singleName);
        });
        names.appendChild(row);
      }
      chart.appendChild(names);
      holder.appendChild(chart);
      if (typeof global.kovAddBeforeSubmit === 'function') global.kovAddBeforeSubmit(function () { self.writeState(); });
      this.writeState();
    },

    // Posts the click when the page asked for it.
    nameClicked: function (id, name) {
      const submit = this.isProjView ? this.submOnProjNameClick : this.submOnNameClick;
      if (!submit) return;
      const action = this.isProjView ? 'projnameclick' : 'nameclick';
      global.SubmitClickConfirm(this.name, '<click><action>' + action + '</action><id>' + id + '</id><name>' +
        xmlText(name) + '</name></click>', false, '');
    }
  };

  Object.assign(global, { KovWebPlanner, KovWebPlannerNameCol, KovNotebook });
})(window);
