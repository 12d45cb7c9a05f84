// Tests only: a stand-in for every global of the page script library that
// is not written yet (and, where the real one is absent, for the core's
// own), recording what the server's statements do with it: each call, each
// construction with its arguments, and each property set. What a call or
// construction returns is a recorder again, named by its path, so chained
// statements ("D = AddDatePicker(...); D.setEnabled(true);") record in
// full. A global missing from the list stays undefined, so a statement
// naming a function the library does not have fails as it would in a
// browser. Classic script: loads in a browser page and in Node's vm.
(function (global) {
  'use strict';

  // The core's globals: real in a browser that loaded the library.
  const CORE = [
    'rGetObj', 'KovaniUtils', 'kovUnEscape', 'recoverquote', 'setControlVal', 'kovAddEvent',
    'kovRemoveEvent', 'kovStopEvent', 'kovFireEvent', 'getOffsetWidth', 'getOffsetHeight',
    'kovGetPosition', 'kovWindowSize', 'getCompWidthFromWin', 'getCompHeightFromWin', 'getSessionID',
    'dictionarySetLanguage', 'dictionaryAdd', 'dictionaryGet', 'KovXhr', 'SubmitClickConfirm',
    'kovDoSubmit', 'kovControl', 'kovAddValidation', 'kovAddRequired', 'kovValidate',
    'kovAddBeforeSubmit', 'kovCallBack', 'kovLockPage', 'kovUnlockPage', 'showMessage',
    'kovAfterInit', 'dictionaryGet',
    // the globals the page settings script assigns members of
    'kovFnvAccess', 'BkgAdditionalFields', 'KovPlnFilterFields_RES', 'KovPlnFilterFields_JOB'
  ];

  // The globals the pages' statements name that later pieces of the
  // library define: controls, dialogs, the planner, page scripts.
  const LATER = [
    // controls and their classes
    'AddDatePicker', 'MultiColDynCombo', 'DynCol', 'HistCombo', 'Selections', 'SkillAttrCombo',
    'KovWebGrid', 'KovReportGroupGrid', 'KovActionBar', 'ActionBar', 'ActionBarAction',
    'KovNavigation', 'KovSkills', 'SkillNode', 'SkillValue', 'CreateMultiEdit', 'CreateMultiCol',
    'EventManager', 'closeAllPopups', 'saveChangesPrompt', 'setCmpVisible', 'clearEdit',
    'kovSetObjectEnabled', 'kovSetObjectEnabled_byFunction', 'kovGetObjectByObject_NameID',
    'kovBrowserIsFirefox', 'highlightEscapedSearchTerms', 'replacequote',
    // dialogs
    'dialogMOver', 'startDrag', 'kovDialogSafePrepareModal', 'kovDialogSetHelpFile', 'kovOpenDialog',
    'kovKeyUpSingleInputDialog', 'KovLogoutDialog', 'KovSwitchUserDialog', 'KovExcelImportDialog',
    'kovShowLogoutOrEditDelegatesDialog', 'kovEmailCVDialog', 'bookingDialog', 'openSaveTagDialog',
    // the planner and the notebook
    'KovWebPlanner', 'KovWebPlannerNameCol', 'KovNotebook', 'initWebPlanner', 'getWallChartData',
    // the main page and the windows
    'doFirstOnLoad', 'doOnLoad', 'kocheckHistory', 'sendKeepAlive', 'checkresize',
    'resizeImageHeight', 'resizeImage', 'setWinCoordVars', 'setPageHeight', 'setRegionCssClass',
    'onActionRefresh', 'openHelpFile', 'timeoutOpenWindow', 'SetPrintProperties', 'rotateImages',
    'createMenus', 'createMenuBar', 'createScrollRegion', 'createActionBar',
    // the print pages
    'printPlannerSetFooter', 'printPlannerSetFooterProps', 'printPlannerCopyPlannerSettings',
    'printSearchGetSelCompXml', 'printListsInitForFirefox', 'printReports', 'PrinterFriendlyResume',
    // summary, search, schedule, jobs, lists, details, skills, reports
    'summGetCalcFieldValues', 'summarySetPageWidth', 'summaryManageMarkAsReadBtn',
    'summaryLoadSelectedViewListArrayFromStr', 'summaryDisableLinks', 'openJobsForCurrTemplate',
    'openIndividualsForCurrTemplate', 'searchWinGetWidth', 'searchSetOpenerProps', 'searchSelShowResDetails',
    'searchSelBookClick', 'searchSaveSearch', 'searchGetPrintWidth', 'searchEmailResume',
    'searchDoOnExpQSearch', 'searchAddToList', 'searchAddResToSummary', 'searchSetWidth',
    'searchDoOnInit', 'searchDisableDetailsAct', 'scheduleSetOpenerProps', 'scheduleGoToToday',
    'scheduleExcelExport', 'scheduleDelFavJob', 'scheduleAddFavJob', 'scheduleChangeRes',
    'scheduleInitForFirefox', 'assignEventToFavJobsSelect_onChange', 'kovJobsPage',
    'jobsSetActionVisibility', 'jobsJobViewButtonSetEnabled', 'jobsRotateView',
    'jobsResetPlannerSettingsToDefault', 'jobsFavSelNamesChange', 'kovTeamSectionManager',
    'kovSetTeamStatusesFromJson', 'kovShowFitnessForResAndRole', 'kovHideFitnessForResAndRole',
    'listsSetOpenerProps', 'listsSaveList', 'listsPlannerSetQuery_EnableActBtns', 'listsOpenNotesDlg',
    'listsMySumListChange', 'detailsSaveSkills', 'detailsPrintDetails', 'detailsPrintCurrPage',
    'detailsOpenFileUpload', 'detailsOpenEditDialog', 'detailsInitForFirefox', 'detailsEditSkills',
    'detailsChangeHistStartDate', 'detailsChangeHistEndDate', 'detailsAdjustExtLinksHeight',
    '_detailsChangeRes', 'sklDownloadDoc', 'sendAJAXSklNodeClick', 'displaySklNodes',
    'createExcelImportContent', 'defStartChange', 'chkTimeSeriesClick', 'chkDefToStartClick',
    'timeSeriesChange', 'changeBaseTable', 'removeFieldsSecurityIssues', 'expSelection',
    'setPrefsFromServer', 'setPrefTop', 'addPrefObj', 'displayResults', 'KovRequestReportsProvider',
    'initReportResultWindow', 'initInteractiveReports', 'initDateRangeSettings', 'populateReportNames',
    'reportNameComboChange', 'reportsSave', 'reportsSaveAs', 'reportsSaveSelection', 'reportsNew',
    'reportsRunReport', 'reportsInitForFirefox', 'reportsGetSelectedTagQuery',
    'reportsExecOnInitialization', 'reportsDoAfterDateChange', 'reportsSaveDlgOkClick',
    'reportsSaveDlgCancelClick', 'checkReport', 'showRepEmailComps', 'setDeleteButtonEnabled',
    'addEmailToList', 'tagSave', 'deleteTag'
  ];

  const log = [];
  const stored = new WeakMap();  // recorder -> own properties set on it
  const paths = new WeakMap();   // recorder -> its path
  let instances = 0;

  // An argument as the log keeps it: a recorder by its path, a function as
  // such, anything else as JSON would have it.
  function describe(value) {
    if (paths.has(value)) return { ref: paths.get(value) };
    if (typeof value === 'function') return { fn: value.name || 'anonymous' };
    if (value === undefined) return { undefined: true };
    if (typeof value === 'number' && !isFinite(value)) return String(value);
    if (value !== null && typeof value === 'object') {
      if (typeof value.nodeType === 'number') return { element: value.id || value.nodeName };
      try {
        return JSON.parse(JSON.stringify(value));
      } catch (e) {
        return String(value);
      }
    }
    return value;
  }

  function recorder(path) {
    const own = new Map();
    const target = function () {};
    const proxy = new Proxy(target, {
      apply: function (t, self, args) {
        log.push({ op: 'call', path: path, args: args.map(describe) });
        return recorder(path + '()');
      },
      construct: function (t, args) {
        const name = path + '#' + (++instances);
        log.push({ op: 'new', path: path, args: args.map(describe), instance: name });
        return recorder(name);
      },
      get: function (t, prop) {
        if (prop === Symbol.toPrimitive || prop === 'toString' || prop === 'valueOf') {
          return function () { return path; };
        }
        if (typeof prop === 'symbol' || prop === 'then') return undefined;
        if (own.has(prop)) return own.get(prop);
        const child = recorder(path + '.' + prop);
        own.set(prop, child);
        return child;
      },
      set: function (t, prop, value) {
        log.push({ op: 'set', path: path + '.' + String(prop), value: describe(value) });
        own.set(prop, value);
        return true;
      },
      has: function () { return true; }
    });
    paths.set(proxy, path);
    stored.set(proxy, own);
    return proxy;
  }

  // Puts a recorder in place of every listed global the page lacks.
  function install(names) {
    names.forEach(function (name) {
      if (typeof global[name] === 'undefined') global[name] = recorder(name);
    });
  }
  install(CORE);
  install(LATER);

  global.KovRecorder = Object.freeze({
    log: log,
    recorder: recorder,
    install: install,
    core: CORE.slice(),
    later: LATER.slice(),
    // The log as JSON text, one entry a line.
    dump: function () { return log.map(function (e) { return JSON.stringify(e); }).join('\n'); }
  });
})(typeof window !== 'undefined' ? window : globalThis);
