-- The demonstration database's rows: the metadata the schema load and the
-- logon read, the security of an administrator and an ordinary user, a skill
-- tree, resources with their diaries, clients, jobs and four months of
-- bookings. Dates are day numbers since 1899-12-30 (julianday(x) - 2415018.5).

-- Codes: structure signature, ID multiplier, cache identity, settings
INSERT INTO CDE (CDE_CAT, CDE_CODE, CDE_VAL) VALUES
  ('STRUCT', 'STRUCT', '1'),
  ('IDC', 'MULTIPLY', '1'),
  ('IDC', 'ADD', '0'),
  ('CCH', 'ID', '1'),
  ('SEC', 'FLA_MND', 'N'),
  ('CUR', 'DEFAULT', 'GBP'),
  ('ALC', 'THRESHOLD', '100'),
  ('AFT', 'THRESHOLD', '100'),
  ('STRUCT', 'MOBILE_DATABASE_STRUCT', '1'),
  ('STRUCT', 'MOBILE_STRUCT', '1'),
  ('BATCHSIZE', 'DEFAULT', '50'),
  ('TIMERINTERVAL', 'DEFAULT', '300');

-- Table descriptions; security type OR everywhere
INSERT INTO TBL (TBL_CODE, TBL_DESCR, TBL_SECURITY) VALUES
  ('ACF', 'Attribute Fields', NULL),
  ('ACL', 'Attribute Classes', NULL),
  ('AFT', 'Attribute Field Types', NULL),
  ('ALG', 'Level Groups', NULL),
  ('ALV', 'Levels', NULL),
  ('ASP', 'Attribute Security Properties', NULL),
  ('ATB', 'Attribute Sets', NULL),
  ('ATC', 'Attribute Tree', NULL),
  ('ATH', 'Attribute History', NULL),
  ('ATR', 'Attributes', NULL),
  ('ATS', 'Attribute Sort Orders', NULL),
  ('ATT', 'Attachments', NULL),
  ('AVB', 'Attribute File Values', NULL),
  ('AVC', 'Attribute Long Text Values', NULL),
  ('AVI', 'Attribute Integer Values', NULL),
  ('AVT', 'Attribute Tag Values', NULL),
  ('BKG', 'Bookings', NULL),
  ('BLT', 'Bulletins', NULL),
  ('BRL', 'Booking Team Roles', NULL),
  ('BRQ', 'Booking Requests', NULL),
  ('BTY', 'Booking Types', NULL),
  ('CDE', 'Codes', NULL),
  ('CEK', 'Cache Keys', NULL),
  ('CHG', 'Mobile Changes', NULL),
  ('CLR', 'Colours', NULL),
  ('CLT', 'Clients', NULL),
  ('CMP', 'Components', NULL),
  ('CRD', 'Charge Bands', NULL),
  ('CRI', 'Criteria', NULL),
  ('CRM', 'Criteria Fields', NULL),
  ('CRS', 'Criteria Skills', NULL),
  ('CRT', 'Charge Rates', NULL),
  ('CRV', 'Criteria Values', NULL),
  ('CSC', 'Colour Schemes', NULL),
  ('CUT', 'Exchange Rates', NULL),
  ('DCR', 'Document Resources', NULL),
  ('DCS', 'Documents', NULL),
  ('DCU', 'Document Users', NULL),
  ('DDF', 'Drop Down Fields', NULL),
  ('DDY', 'Diary Days', NULL),
  ('DELEGATES', 'Delegates', NULL),
  ('DGD', 'Diary Group Days', NULL),
  ('DGP', 'Diary Groups', NULL),
  ('DND', 'Exception Days', NULL),
  ('DNW', 'Exception Weeks', NULL),
  ('DTG', 'Document Tags', NULL),
  ('DWD', 'Week Days', NULL),
  ('DWK', 'Diary Weeks', NULL),
  ('DWP', 'Working Periods', NULL),
  ('EMS', 'Job Managers', NULL),
  ('ETT', 'Error Translations', NULL),
  ('EVL', 'Entity Logic', NULL),
  ('EVT', 'Data Events', NULL),
  ('FAC', 'Field Access', NULL),
  ('FDD', 'Field Defaults', NULL),
  ('FLA', 'Forecast Booking Audit', NULL),
  ('FLD', 'Field Attributes', NULL),
  ('FLG', 'Forecast Saves', NULL),
  ('FLGA', 'Forecast Cell Audit', NULL),
  ('FLSA', 'Forecast Grid Audit', NULL),
  ('FLT', 'Filters', NULL),
  ('FLX', 'Forecast XML Audit', NULL),
  ('FNA', 'Functional Access', NULL),
  ('FNV', 'Functional Access Values', NULL),
  ('FTG', 'Filter Groups', NULL),
  ('FTT', 'Filter Group Tables', NULL),
  ('GRD', 'Grades', NULL),
  ('GRE', 'Need Group Entries', NULL),
  ('GRN', 'Need Groups', NULL),
  ('HTB', 'HTML Renderings', NULL),
  ('IBX', 'Inbox Marks', NULL),
  ('IDC', 'ID Counters', NULL),
  ('JAS', 'Job Assignments', NULL),
  ('JOB', 'Jobs', NULL),
  ('KVA', 'Error Patterns', NULL),
  ('LLG', 'Large Logs', NULL),
  ('LTD', 'Translations', NULL),
  ('LTY', 'Link Types', NULL),
  ('MLG', 'Mobile Log', NULL),
  ('MON', 'Report Monitor', NULL),
  ('MPA', 'Marketplace Applications', NULL),
  ('MPL', 'Marketplace', NULL),
  ('MRU', 'Recently Used', NULL),
  ('NED', 'Needs', NULL),
  ('NFC', 'Notification Channels', NULL),
  ('NFR', 'Notification Choices', NULL),
  ('NFT', 'Notification Types', NULL),
  ('NFU', 'Notification Options', NULL),
  ('NLK', 'Need Links', NULL),
  ('NTB', 'Notebooks', NULL),
  ('NTN', 'Notebook Nodes', NULL),
  ('NTR', 'Notebook Resources', NULL),
  ('NTU', 'Notebook Users', NULL),
  ('NTY', 'Number Formats', NULL),
  ('OPT', 'Role Options', NULL),
  ('OPV', 'Role Option Values', NULL),
  ('PFD', 'Preference Criteria', NULL),
  ('PFN', 'Preference Notes', NULL),
  ('PFR', 'Preference Groups', NULL),
  ('PFT', 'Travel Preferences', NULL),
  ('POB', 'Stored Objects', NULL),
  ('POP', 'Stored Object Properties', NULL),
  ('PWH', 'Password Hashes', NULL),
  ('RCB', 'Resource Charge Bands', NULL),
  ('RDR', 'Requested Periods', NULL),
  ('REN', 'Requests', NULL),
  ('RES', 'Resources', NULL),
  ('RGL', 'Group Roles', NULL),
  ('RGP', 'Role Groups', NULL),
  ('RLL', 'Request Log Links', NULL),
  ('RNF', 'Resource Notifications', NULL),
  ('ROL', 'Roles', NULL),
  ('RPF', 'Resource Preferences', NULL),
  ('RSD', 'Resource Diary Groups', NULL),
  ('SBK', 'Sub Bookings', NULL),
  ('SCN', 'Scenarios', NULL),
  ('SFT', 'Skill Views', NULL),
  ('SHL', 'Shortlists', NULL),
  ('SKS', 'Skill View Logic', NULL),
  ('SRC', 'Saved Searches', NULL),
  ('STA', 'Statuses', NULL),
  ('TAC', 'Row Access', NULL),
  ('TAG', 'Tags', NULL),
  ('TBL', 'Tables', NULL),
  ('TLK', 'Table Links', NULL),
  ('TLL', 'Team Log Links', NULL),
  ('TLS', 'Table Logic', NULL),
  ('TMR', 'Team Requests', NULL),
  ('TRF', 'Request Filters', NULL),
  ('TRL', 'Team Log', NULL),
  ('TRN', 'Status Transitions', NULL),
  ('TRO', 'Team Roles', NULL),
  ('TSA', 'Team Statuses', NULL),
  ('ULS', 'User Table Logic', NULL),
  ('URG', 'User Role Groups', NULL),
  ('URL', 'User Roles', NULL),
  ('USR', 'Users', NULL),
  ('BKG_LOG', 'Booking Audit', NULL);

-- Links: plain links keep the detail rows, history and multi-value fields
-- live in their link tables
INSERT INTO TLK (TLK_LINK, TLK_MASTER, TLK_MASTER_FLD, TLK_DETAIL, TLK_DETAIL_FLD, TLK_MASTER_DESCR, TLK_DETAIL_DESCR, TLK_LINK_TBL) VALUES
  ('MDN', 'RES', 'RES_ID', 'BKG', 'BKG_RES_ID', 'Bookings', 'Resource', NULL),
  ('MDN', 'JOB', 'JOB_ID', 'BKG', 'BKG_JOB_ID', 'Bookings', 'Job', NULL),
  ('MDN', 'JAS', 'JAS_ID', 'BKG', 'BKG_JAS_ID', 'Bookings', 'Assignment', NULL),
  ('MDN', 'CMP', 'CMP_ID', 'BKG', 'BKG_CMP_ID', 'Bookings', 'Component', NULL),
  ('MDN', 'BTY', 'BTY_ID', 'BKG', 'BKG_BTY_ID', 'Bookings', 'Booking Type', NULL),
  ('MDN', 'BRQ', 'BRQ_ID', 'BKG', 'BKG_BRQ_ID', 'Request Lines', 'Booking Request', NULL),
  ('MDN', 'TMR', 'TMR_ID', 'BKG', 'BKG_TMR_ID', 'Bookings', 'Team Request', NULL),
  ('MDN', 'TRO', 'TRO_ID', 'BKG', 'BKG_TRO_ID', 'Bookings', 'Team Role', NULL),
  ('MDN', 'CLT', 'CLT_ID', 'JOB', 'JOB_CLT_ID', 'Jobs', 'Client', NULL),
  ('MDN', 'CRD', 'CRD_ID', 'JOB', 'JOB_CRD_ID', 'Jobs', 'Charge Band', NULL),
  ('MDN', 'BTY', 'BTY_ID', 'JOB', 'JOB_BKG_BTY_ID', 'Jobs', 'Default Booking Type', NULL),
  ('MDN', 'JOB', 'JOB_ID', 'JAS', 'JAS_JOB_ID', 'Assignments', 'Job', NULL),
  ('MDN', 'JOB', 'JOB_ID', 'TMR', 'TMR_JOB_ID', 'Team Requests', 'Job', NULL),
  ('MDN', 'TSA', 'TSA_ID', 'TMR', 'TMR_TSA_ID', 'Team Requests', 'Team Status', NULL),
  ('MD', 'TMR', 'TMR_ID', 'TRO', 'TRO_TMR_ID', 'Team Roles', 'Team Request', NULL),
  ('MDN', 'RES', 'RES_ID', 'BRQ', 'BRQ_RES_ID', 'Booking Requests', 'Resource', NULL),
  ('MDN', 'JOB', 'JOB_ID', 'BRQ', 'BRQ_JOB_ID', 'Booking Requests', 'Job', NULL),
  ('MDN', 'USR', 'USR_ID', 'BRQ', 'BRQ_USR_ID', 'Booking Requests', 'Requested By', NULL),
  ('MDN', 'USR', 'USR_ID', 'RES', 'RES_USR_ID', 'Resources', 'User', NULL),
  ('MDN', 'PFT', 'PFT_ID', 'RES', 'RES_PFT_ID', 'Resources', 'Travel Preference', NULL),
  ('MDN', 'GRD', 'GRD_ID', 'RES', 'RES_GRD_ID', 'Resources', 'Grade', NULL),
  ('MDN', 'RES', 'RES_ID', 'USR', 'USR_RES_ID', 'Users', 'Resource', NULL),
  ('MDN', 'DWK', 'DWK_ID', 'DGP', 'DGP_DWK_ID', 'Diary Groups', 'Standard Week', NULL),
  ('MDN', 'DWK', 'DWK_ID', 'DWD', 'DWD_DWK_ID', 'Week Days', 'Week', NULL),
  ('MDN', 'DDY', 'DDY_ID', 'DWD', 'DWD_DDY_ID', 'Week Days', 'Day', NULL),
  ('MDN', 'DGP', 'DGP_ID', 'DND', 'DND_DGP_ID', 'Exception Days', 'Diary Group', NULL),
  ('MD', 'ALG', 'ALG_ID', 'ALV', 'ALV_ALG_ID', 'Levels', 'Level Group', NULL),
  ('MDN', 'ACL', 'ACL_ID', 'ATR', 'ATR_ACL_ID', 'Attributes', 'Attribute Class', NULL),
  ('MDN', 'ACL', 'ACL_ID', 'ACF', 'ACF_ACL_ID', 'Fields', 'Attribute Class', NULL),
  ('MDN', 'RES', 'RES_ID', 'NTB', 'NTB_RES_ID', 'Notebooks', 'Owner', NULL),
  ('MDN', 'RES', 'RES_ID', 'DCS', 'DCS_RES_ID', 'Documents', 'Owner', NULL),
  ('MDN', 'CSC', 'CSC_ID', 'CLR', 'CLR_CSC_ID', 'Colours', 'Colour Scheme', NULL),
  ('MDN', 'TMR', 'TMR_ID', 'RDR', 'RDR_TMR_ID', 'Requested Periods', 'Team Request', NULL),
  ('HL', 'RES', 'RES_ID', 'DGP', 'DGP_ID', 'Diary Group', 'Diary Group ID', 'RSD'),
  ('HL', 'RES', 'RES_ID', 'CRD', 'CRD_ID', 'Charge Band', 'Charge Band ID', 'RCB'),
  ('MV', 'NTB', 'NTB_ID', 'RES', 'RES_ID', 'PublishedToResources', 'Resource ID', 'NTR'),
  ('MV', 'NTB', 'NTB_ID', 'USR', 'USR_ID', 'PublishedToUsers', 'User ID', 'NTU'),
  ('MV', 'DCS', 'DCS_ID', 'TAG', 'TAG_ID', 'Has Tags', 'Tag ID', 'DTG'),
  ('MV', 'DCS', 'DCS_ID', 'RES', 'RES_ID', 'Published to Resources', 'Resource ID', 'DCR'),
  ('MV', 'DCS', 'DCS_ID', 'USR', 'USR_ID', 'Published to Users', 'User ID', 'DCU');

-- Field attributes: aliases, mandatory fields, number formats, a hidden
-- field, the default values of new bookings' priority and lock mark
INSERT INTO FLD (FLD_TBL, FLD_NAME, FLD_ATTRIBUTE, FLD_VALUE) VALUES
  ('BKG', 'BKG_START', 'ALI', 'Start'),
  ('BKG', 'BKG_END', 'ALI', 'End'),
  ('BKG', 'BKG_LOADING', 'ALI', 'Loading %'),
  ('BKG', 'BKG_TIME', 'ALI', 'Minutes'),
  ('BKG', 'BKG_NOTES', 'EXP', 'Free text shown with the booking'),
  ('BKG', 'BKG_RES_ID', 'MND', 'TRUE'),
  ('BKG', 'BKG_JOB_ID', 'MND', 'TRUE'),
  ('BKG', 'BKG_START', 'MND', 'TRUE'),
  ('BKG', 'BKG_END', 'MND', 'TRUE'),
  ('BKG', 'BKG_RATE1', 'NTY', '1'),
  ('BKG', 'BKG_RATE1', 'DCP', '2'),
  ('BKG', 'BKG_RATE2', 'NTY', '1'),
  ('BKG', 'BKG_RATE2', 'DCP', '2'),
  ('BKG', 'BKG_CLIENT_UUID', 'HID', 'TRUE'),
  ('BKG', 'BKG_TIME', 'SMT', 'Sum'),
  ('BKG', 'BKG_TIME', 'TOT', 'TRUE'),
  ('BKG', 'BKGTrueLoading', 'ALI', 'True Loading %'),
  ('BKG', 'BKG_PRIORITY', 'DFV', 'Normal'),
  ('BKG', 'BKG_LOCKED', 'DFV', 'N'),
  ('RES', 'RES_DESCR', 'ALI', 'Name'),
  ('RES', 'RES_DESCR', 'POS', '1'),
  ('RES', 'RES_EMAIL', 'LNK', 'URL'),
  ('RES', 'RES_DESCR', 'MND', 'TRUE'),
  ('JOB', 'JOB_DESCR', 'ALI', 'Job'),
  ('JOB', 'JOB_DESCR', 'MND', 'TRUE'),
  ('JOB', 'JOB_CODE', 'ALI', 'Job Code'),
  ('USR', 'USR_FULLNAME', 'ALI', 'Full Name');

-- Field defaults
INSERT INTO FDD (FDD_TBL, FDD_FIELD, FDD_VALUE, FDD_DRIVING_FORMULA) VALUES
  ('BKG', 'BKG_STATUS', 'P', NULL),
  ('BKG', 'BKG_LOADING', '100', NULL),
  ('BKG', 'BKG_BTY_ID', '1', NULL),
  ('BKG', 'BKG_CUR_CODE1', 'GBP', NULL),
  ('BKG', 'BKG_CUR_CODE2', 'GBP', NULL),
  ('RES', 'RES_OFFICE', 'London', NULL);

-- Drop-down display fields
INSERT INTO DDF (DDF_TBL, DDF_FLD, DDF_DISPLAYNAME, DDF_FLDWIDTH, DDF_FLDORDER) VALUES
  ('RES', 'RES_DESCR', 'Name', 30, 1),
  ('RES', 'RES_OFFICE', 'Office', 15, 2),
  ('JOB', 'JOB_DESCR', 'Job', 30, 1),
  ('JOB', 'JOB_CODE', 'Code', 10, 2);

-- Filter groups
INSERT INTO FTG (FTG_ID, FTG_DESCR) VALUES
  (1, 'Jobs'),
  (2, 'Resources');
INSERT INTO FTT (FTT_FTG_ID, FTT_TBL) VALUES
  (1, 'JOB'),
  (1, 'BKG'),
  (2, 'RES'),
  (2, 'BKG');

-- Raw database errors shown to users in plain words
INSERT INTO ETT (ETT_ERROR, ETT_TRANSLATION) VALUES
  ('UNIQUE constraint failed', 'This record already exists');

-- Number formats
INSERT INTO NTY (NTY_ID, NTY_DESCR, NTY_FLAGS, NTY_CURRENCY_PREFIX, NTY_CURRENCY_SYMBOL) VALUES
  (1, 'Currency', 256, 1, '£'),
  (2, 'Number', 0, NULL, NULL);

-- Users, resources, roles. Passwords are never stored here.
INSERT INTO USR (USR_ID, USR_LOGON, USR_RES_ID, USR_FULLNAME) VALUES
  (1, 'Default', NULL, 'Default user'),
  (2, 'Administrator', 1, 'Administrator'),
  (3, 'jsmith', 2, 'John Smith');
INSERT INTO RES (RES_ID, RES_DESCR, RES_OFFICE, RES_USRLOGON, RES_USR_ID, RES_EMAIL, RES_GRD_ID, RES_PFT_ID, RES_ACTIVE_BIT, RES_BKG_EDIT_HOURS) VALUES
  (1, 'Administrator', 'London', 'Administrator', 2, 'admin.administrator@example.com', 3, 1, 1, 24),
  (2, 'Smith, John', 'London', 'jsmith', 3, 'john.smith@example.com', 1, 1, 1, 24),
  (3, 'Patel, Priya', 'Manchester', NULL, 0, 'priya.patel@example.com', 2, 1, 1, 24),
  (4, 'Müller, Anna', 'Berlin', NULL, 0, 'anna.muller@example.com', 2, 1, 1, 24),
  (5, 'Okafor, Chidi', 'London', NULL, 0, 'chidi.okafor@example.com', 1, 1, 1, 24),
  (6, 'Dubois, Claire', 'Paris', NULL, 0, 'claire.dubois@example.com', 3, 1, 1, 24),
  (7, 'Tanaka, Ken', 'London', NULL, 0, 'ken.tanaka@example.com', 1, 1, 1, 24),
  (8, 'Garcia, Lucia', 'Madrid', NULL, 0, 'lucia.garcia@example.com', 2, 1, 1, 24);
INSERT INTO ROL (ROL_ID, ROL_DESCR, ROL_TYPE) VALUES
  (1, 'ADMINISTRATORS', 'ADM'),
  (2, 'USERS', 'USR'),
  (3, 'OWN BOOKINGS', 'RLA'),
  (4, 'NO CONTACT DETAILS', 'FLA'),
  (5, 'OWN NOTES AND FILTERS', 'RLA'),
  (6, 'READ-ONLY SECURITY', 'RLA'),
  (8, 'OWN RESOURCE', 'RLA');
INSERT INTO URL (URL_USR_ID, URL_ROL_ID) VALUES
  (2, 1),
  (3, 2),
  (3, 3),
  (3, 5),
  (3, 6),
  (3, 8);
-- Row and field security: jsmith reads and changes only the bookings of its
-- own resource (a row rule of its role OWN BOOKINGS); it reads every
-- notebook node and saved filter but adds, changes and deletes only those
-- its own resource owns (role OWN NOTES AND FILTERS: the owner's rows at
-- level 15, any other row, the section nodes among them, at level 1), so a
-- client that skips the entity layer's checks cannot touch another user's
-- private node or filter; and the role group
-- Staff hides the resources' e-mail addresses from it (access level 0).
-- Role READ-ONLY SECURITY lets it read, never add, change or delete, the
-- users and the rules that make up everyone's rights (every row at level
-- 1), so it cannot grant itself a role or loosen a rule.
-- Role OWN RESOURCE lets it read every resource and change only its own
-- (its details, as its functional access webDetailsEdit EditOwn has it),
-- never add or delete one, as the staff of an organisation may.
-- Administrator holds none of these and is not limited.
INSERT INTO RGP (RGP_ID, RGP_DESCR) VALUES
  (1, 'Staff');
INSERT INTO RGL (RGL_RGP_ID, RGL_ROL_ID) VALUES
  (1, 4);
INSERT INTO URG (URG_USR_ID, URG_RGP_ID) VALUES
  (3, 1);
INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, TAC_FLD_VAL, TAC_LEVEL) VALUES
  (3, 'BKG', '', 'BKG_RES_ID', '%RESID', 15),
  (5, 'NTN', '', 'NTN_RES_ID', '%RESID', 15),
  (5, 'NTN', '', 'NTN_RES_ID', '*', 1),
  (5, 'FLT', '', 'FLT_RES_ID', '%RESID', 15),
  (5, 'FLT', '', 'FLT_RES_ID', '*', 1),
  (6, 'USR', '', 'USR_ID', '*', 1),
  (6, 'URL', '', 'URL_ID', '*', 1),
  (6, 'URG', '', 'URG_ID', '*', 1),
  (6, 'ROL', '', 'ROL_ID', '*', 1),
  (6, 'RGP', '', 'RGP_ID', '*', 1),
  (6, 'RGL', '', 'RGL_ID', '*', 1),
  (6, 'TAC', '', 'TAC_ID', '*', 1),
  (6, 'FAC', '', 'FAC_ID', '*', 1),
  (6, 'TLS', '', 'TLS_ID', '*', 1),
  (6, 'ULS', '', 'ULS_ID', '*', 1),
  (6, 'EVL', '', 'EVL_ID', '*', 1),
  (6, 'SKS', '', 'SKS_ID', '*', 1),
  (6, 'SFT', '', 'SFT_ID', '*', 1),
  (6, 'FNV', '', 'FNV_ID', '*', 1),
  (6, 'FNA', '', 'FNA_ID', '*', 1),
  (8, 'RES', '', 'RES_ID', '%RESID', 5),
  (8, 'RES', '', 'RES_ID', '*', 1);
INSERT INTO FAC (FAC_ROL_ID, FAC_TBL, FAC_FIELDNAME, FAC_LEVEL, FAC_ISMANDATORY) VALUES
  (4, 'RES', 'RES_EMAIL', 0, 0);
INSERT INTO DELEGATES (ORIGINATORID, DELEGATEFORID, DELEGATEFORDESC) VALUES
  (1, 2, 'Smith, John');
INSERT INTO SFT (SFT_ID, SFT_DESCR) VALUES
  (1, 'Visible'),
  (2, 'Edit'),
  (3, 'Delete'),
  (4, 'Request'),
  (5, 'EditQualification'),
  (6, 'Approve');
INSERT INTO SKS (SKS_ROL_ID, SKS_SFT_ID, SKS_CLOB) VALUES
  (1, 1, 'True'),
  (1, 2, 'True'),
  (1, 3, 'True'),
  (1, 4, 'True'),
  (2, 1, 'True'),
  (2, 2, 'True'),
  (2, 3, 'False'),
  (2, 4, 'True'),
  (1, 5, 'True'),
  (2, 5, 'False'),
  (1, 6, 'True'),
  (2, 6, 'False');

-- Functional access: every key with its values (lowest first)
INSERT INTO FNV (FNV_FUNCTION, FNV_ACCESS_VALS, FNV_DEFAULT) VALUES
  ('webSummary', 'No,Yes', 'No'),
  ('webSummaryBRQ', 'No,Yes', 'No'),
  ('webShowBkgMoveConfirm', 'No,Yes', 'No'),
  ('webResInfoEnabled', 'No,Yes', 'No'),
  ('webJobInfoEnabled', 'No,Yes', 'No'),
  ('webPlannerSelectAll', 'No,Yes', 'No'),
  ('webAllowViewTemplates', 'No,Yes', 'No'),
  ('webAllowSelections', 'No,Yes', 'No'),
  ('webEditSelections', 'No,Yes', 'No'),
  ('webSeeFutureBKG', 'No,Yes', 'No'),
  ('kvaRollForward', 'No,Yes', 'No'),
  ('kvaRunScripts', 'No,Yes,Maintain', 'No'),
  ('kvaMaintainPasswords', 'No,Yes', 'No'),
  ('webBkgDuplication', 'No,Yes', 'No'),
  ('webReportsAdmin', 'No,Yes', 'No'),
  ('webReportsShowAllCalcFields', 'No,Yes', 'No'),
  ('webRepSelAll', 'No,Yes', 'No'),
  ('webRepRun', 'No,Yes', 'No'),
  ('webReportEmail', 'No,Yes', 'No'),
  ('webSearch', 'No,Yes', 'No'),
  ('webKovaniClient', 'No,Yes', 'No'),
  ('webForecastEditMonth', 'No,Yes', 'No'),
  ('webForecastEditWeek', 'No,Yes', 'No'),
  ('webForecastEditDay', 'No,Yes', 'No'),
  ('webExcelImport', 'No,Yes', 'No'),
  ('webEditHistBkg', 'No,Yes', 'No'),
  ('webEditFutureTimesheets', 'No,Yes', 'No'),
  ('webTeamJobCombo', 'No,Yes', 'No'),
  ('teamDeleteDiscussion', 'No,Yes', 'No'),
  ('BKRQDeleteDiscussion', 'No,Yes', 'No'),
  ('BKRQAdministerRequests', 'No,Yes', 'No'),
  ('kvaBookingRequest', 'No,Yes', 'No'),
  ('webDetImage', 'No,Yes', 'No'),
  ('webAspDoc', 'No,Yes', 'No'),
  ('webPrefNotes', 'No,Yes', 'No'),
  ('webMarketplace', 'No,Yes', 'No'),
  ('webBulletinBoard', 'No,Yes', 'No'),
  ('delegateUserAccess', 'No,Yes', 'No'),
  ('teamShortlist', 'No,Yes', 'No'),
  ('webSkillsAllowAchievements', 'No,Yes', 'No'),
  ('webSkillsAllowDelegatesDelete', 'No,Yes', 'No'),
  ('webPlannerExportToExcel', 'No,Yes', 'No'),
  ('webReportsAllowExcelExport', 'No,Yes', 'No'),
  ('BKRQConflicts', 'No,Yes', 'No'),
  ('modDiary', 'None,Read,Full', 'None'),
  ('modExcelImport', 'None,Read,Full', 'None'),
  ('modHistoryFieldDefaults', 'None,Read,Full', 'None'),
  ('webScheduleView', 'None,ViewOwn,ViewAll', 'None'),
  ('webDetailsView', 'None,ViewOwn,ViewAll', 'None'),
  ('webSkillsView', 'None,ViewOwn,ViewAll', 'None'),
  ('webCVView', 'None,ViewOwn,ViewAll', 'None'),
  ('webForecastResView', 'None,ViewOwn,ViewAll', 'None'),
  ('webForecastJobView', 'None,ViewOwn,ViewAll', 'None'),
  ('webScheduleEdit', 'None,EditOwnBkgRule,EditOwn,EditAll', 'None'),
  ('webDetailsEdit', 'None,EditOwn,EditAll', 'None'),
  ('webSkillsEdit', 'None,EditOwn,EditAll', 'None'),
  ('webCVEdit', 'None,EditOwn,EditAll', 'None'),
  ('webForecastResEdit', 'None,EditOwn,EditAll', 'None'),
  ('webForecastJobEdit', 'None,EditOwn,EditAll', 'None'),
  ('webEditSelFavs', 'None,EditOwn,EditAll', 'None'),
  ('webOtherPref', 'None,viewAll,editAll', 'None'),
  ('webMyPref', 'None,viewAll,editAll', 'None'),
  ('webViewHistBkg', 'None,viewAll', 'None'),
  ('webJobs', 'None,View,Edit', 'None'),
  ('webPeople', 'None,View,Edit', 'None'),
  ('webForecastPlannedBkg', 'None,View,Edit', 'None'),
  ('webTeamTemplateGroups', 'None,View,Edit', 'None'),
  ('kvaGhostBookings', 'None,View,Edit', 'None'),
  ('notebooks', 'None,View,Edit', 'None'),
  ('webEditJobs', 'None,Edit', 'None'),
  ('webEditRes', 'None,Edit', 'None'),
  ('webEditMasterRec', 'None,Edit', 'None'),
  ('webAvailJobs', 'None,View,Request', 'None'),
  ('webReportsDynamic', 'None,View,EditOwn,EditAll', 'None'),
  ('webReportsPublishing', 'None,Resources,Users,Global', 'None'),
  ('webReports', 'None,r1,r2,r3,r4', 'None'),
  ('webTeamTemplateVisibility', 'None,Own,All', 'None'),
  ('teamRequestor', 'None,Request,RequestAndApprove', 'None'),
  ('BKRQRequestResources', 'None,Self,All', 'None'),
  ('kvaBkgFrmCheckZero', 'None,Warning,Error', 'None'),
  ('BKRQEditChargeRates', 'None,View,Write', 'None'),
  ('BKRQTimes', 'None,View,Edit,Full', 'None'),
  ('notebooksAdmin', 'None,Shared,Public', 'None');
-- The administrators' role holds the highest value of every key, the users'
-- role the few rights of someone who plans their own work
INSERT INTO FNA (FNA_ROL_ID, FNA_FUNCTION, FNA_ACCESS) VALUES
  (1, 'webSummary', 'Yes'),
  (1, 'webSummaryBRQ', 'Yes'),
  (1, 'webShowBkgMoveConfirm', 'Yes'),
  (1, 'webResInfoEnabled', 'Yes'),
  (1, 'webJobInfoEnabled', 'Yes'),
  (1, 'webPlannerSelectAll', 'Yes'),
  (1, 'webAllowViewTemplates', 'Yes'),
  (1, 'webAllowSelections', 'Yes'),
  (1, 'webEditSelections', 'Yes'),
  (1, 'webSeeFutureBKG', 'Yes'),
  (1, 'kvaRollForward', 'Yes'),
  (1, 'kvaRunScripts', 'Maintain'),
  (1, 'kvaMaintainPasswords', 'Yes'),
  (1, 'webBkgDuplication', 'Yes'),
  (1, 'webReportsAdmin', 'Yes'),
  (1, 'webReportsShowAllCalcFields', 'Yes'),
  (1, 'webRepSelAll', 'Yes'),
  (1, 'webRepRun', 'Yes'),
  (1, 'webReportEmail', 'Yes'),
  (1, 'webSearch', 'Yes'),
  (1, 'webKovaniClient', 'Yes'),
  (1, 'webForecastEditMonth', 'Yes'),
  (1, 'webForecastEditWeek', 'Yes'),
  (1, 'webForecastEditDay', 'Yes'),
  (1, 'webExcelImport', 'Yes'),
  (1, 'webEditHistBkg', 'Yes'),
  (1, 'webEditFutureTimesheets', 'Yes'),
  (1, 'webTeamJobCombo', 'Yes'),
  (1, 'teamDeleteDiscussion', 'Yes'),
  (1, 'BKRQDeleteDiscussion', 'Yes'),
  (1, 'BKRQAdministerRequests', 'Yes'),
  (1, 'kvaBookingRequest', 'Yes'),
  (1, 'webDetImage', 'Yes'),
  (1, 'webAspDoc', 'Yes'),
  (1, 'webPrefNotes', 'Yes'),
  (1, 'webMarketplace', 'Yes'),
  (1, 'webBulletinBoard', 'Yes'),
  (1, 'delegateUserAccess', 'Yes'),
  (1, 'teamShortlist', 'Yes'),
  (1, 'webSkillsAllowAchievements', 'Yes'),
  (1, 'webSkillsAllowDelegatesDelete', 'Yes'),
  (1, 'webPlannerExportToExcel', 'Yes'),
  (1, 'webReportsAllowExcelExport', 'Yes'),
  (1, 'BKRQConflicts', 'Yes'),
  (1, 'modDiary', 'Full'),
  (1, 'modExcelImport', 'Full'),
  (1, 'modHistoryFieldDefaults', 'Full'),
  (1, 'webScheduleView', 'ViewAll'),
  (1, 'webDetailsView', 'ViewAll'),
  (1, 'webSkillsView', 'ViewAll'),
  (1, 'webCVView', 'ViewAll'),
  (1, 'webForecastResView', 'ViewAll'),
  (1, 'webForecastJobView', 'ViewAll'),
  (1, 'webScheduleEdit', 'EditAll'),
  (1, 'webDetailsEdit', 'EditAll'),
  (1, 'webSkillsEdit', 'EditAll'),
  (1, 'webCVEdit', 'EditAll'),
  (1, 'webForecastResEdit', 'EditAll'),
  (1, 'webForecastJobEdit', 'EditAll'),
  (1, 'webEditSelFavs', 'EditAll'),
  (1, 'webOtherPref', 'editAll'),
  (1, 'webMyPref', 'editAll'),
  (1, 'webViewHistBkg', 'viewAll'),
  (1, 'webJobs', 'Edit'),
  (1, 'webPeople', 'Edit'),
  (1, 'webForecastPlannedBkg', 'Edit'),
  (1, 'webTeamTemplateGroups', 'Edit'),
  (1, 'kvaGhostBookings', 'Edit'),
  (1, 'notebooks', 'Edit'),
  (1, 'webEditJobs', 'Edit'),
  (1, 'webEditRes', 'Edit'),
  (1, 'webEditMasterRec', 'Edit'),
  (1, 'webAvailJobs', 'Request'),
  (1, 'webReportsDynamic', 'EditAll'),
  (1, 'webReportsPublishing', 'Global'),
  (1, 'webReports', 'r4'),
  (1, 'webTeamTemplateVisibility', 'All'),
  (1, 'teamRequestor', 'RequestAndApprove'),
  (1, 'BKRQRequestResources', 'All'),
  (1, 'kvaBkgFrmCheckZero', 'Error'),
  (1, 'BKRQEditChargeRates', 'Write'),
  (1, 'BKRQTimes', 'Full'),
  (1, 'notebooksAdmin', 'Public'),
  (2, 'webSummary', 'Yes'),
  (2, 'webScheduleView', 'ViewOwn'),
  (2, 'webScheduleEdit', 'EditOwn'),
  (2, 'webDetailsView', 'ViewOwn'),
  (2, 'webSkillsView', 'ViewOwn'),
  (2, 'webCVView', 'ViewOwn'),
  (2, 'webDetailsEdit', 'EditOwn'),
  (2, 'webSkillsEdit', 'EditOwn'),
  (2, 'webCVEdit', 'EditOwn'),
  (2, 'webMyPref', 'editAll'),
  (2, 'webReports', 'r1'),
  (2, 'webRepRun', 'Yes'),
  (2, 'webSearch', 'Yes'),
  (2, 'kvaBookingRequest', 'Yes'),
  (2, 'BKRQRequestResources', 'Self'),
  (2, 'notebooks', 'View');

-- Fixed rows the domain code relies on
INSERT INTO STA (STA_ID, STA_DESCR, STA_TBL) VALUES
  (1, 'New', 'NED'),
  (2, 'Confirmed', 'NED'),
  (101, 'Made Live', 'NED'),
  (102, 'Rolled Back', 'NED'),
  (103, 'Archived', 'NED'),
  (110, 'Active', 'GRN'),
  (111, 'Lived', 'GRN'),
  (112, 'Archived', 'GRN'),
  (113, 'Partly Lived', 'GRN'),
  (114, 'Lived and Closed', 'GRN');
INSERT INTO LTY (LTY_ID, LTY_DESCR, LTY_EXPLANATION) VALUES
  (100, 'Scenario to live', 'A scenario booking made live'),
  (101, 'Follows', 'The need starts when the linked need ends');
INSERT INTO NTN (NTN_ID, NTN_DESCR, NTN_PAR_NTN_ID, NTN_PUBLISHED_TO, NTN_SORTORDER, NTN_TYPE) VALUES
  (1, 'Recently Used', 0, 0, 1, 'Folder'),
  (2, 'Public', 0, 3, 2, 'Folder'),
  (3, 'Shared With Me', 0, 1, 3, 'Folder'),
  (4, 'Private', 0, 0, 4, 'Folder');
INSERT INTO TSA (TSA_ID, TSA_DESCR, TSA_SORTORDER) VALUES
  (1, 'Draft', 1),
  (2, 'Submitted', 2),
  (3, 'Approval Requested', 3),
  (4, 'Staffed', 4),
  (5, 'Archived', 5);

-- The skill tree: one class with a rating and a years field, a level group
INSERT INTO ALG (ALG_ID, ALG_DESCR, ALG_USEDD_BIT, ALG_MULTI_PICK_BIT, ALG_HAS_INFO_BIT) VALUES
  (1, 'Proficiency', 1, 0, 0),
  (2, 'Language Level', 1, 0, 1);
INSERT INTO ALV (ALV_ID, ALV_ALG_ID, ALV_DESCR, ALV_VALUE, ALV_NEXT_VALUE, ALV_LVL) VALUES
  (1, 1, 'Basic', 1, 2, 1),
  (2, 1, 'Intermediate', 2, 3, 2),
  (3, 1, 'Advanced', 3, 4, 3),
  (4, 1, 'Expert', 4, NULL, 4),
  (5, 2, 'Elementary', 0, 3, 1),
  (6, 2, 'Conversational', 3, 5, 2),
  (7, 2, 'Fluent', 5, NULL, 3);
INSERT INTO AFT (AFT_ID, AFT_TYPE, AFT_TABLE) VALUES
  (1, 'Tag', 'AVT'),
  (2, 'Integer', 'AVI'),
  (3, 'Document', 'AVB'),
  (4, 'LongText', 'AVC');
INSERT INTO ACL (ACL_ID, ACL_DESCR) VALUES
  (1, 'Skill'),
  (2, 'Qualification'),
  (3, 'Language');
INSERT INTO ACF (ACF_ID, ACF_ACL_ID, ACF_DESCR, ACF_ALG_ID, ACF_TYPE, ACF_ORDER, ACF_RULES, ACF_REQUESTRULES, ACF_INTEREST) VALUES
  (1, 1, 'Rating', 1, 'Tag', 1, 'Edit', 'Request', 0),
  (2, 1, 'Years', 0, 'Integer', 2, 'Edit', 'Request', 0),
  (3, 2, 'Certificate', 0, 'Document', 1, 'EditQualification', 'Request', 0),
  (4, 2, 'Notes', 0, 'LongText', 2, 'EditQualification', 'Request', 0),
  (5, 3, 'Level', 2, 'Integer', 1, 'Edit', 'Request', 1);
INSERT INTO ATR (ATR_ID, ATR_ACL_ID, ATR_DESCR, ATR_TOPLEVEL) VALUES
  (1, 0, 'Skills', 1),
  (2, 0, 'Technical', 0),
  (3, 1, 'C++', 0),
  (4, 1, 'SQL', 0),
  (5, 1, 'Project Management', 0),
  (6, 0, 'Languages', 0),
  (7, 1, 'French', 0),
  (8, 1, 'German', 0),
  (12, 3, 'Spanish', 0),
  (9, 0, 'Qualifications', 1),
  (10, 2, 'Safety Certificate', 0),
  (11, 2, 'First Aid', 0);
INSERT INTO ATC (ATC_PAR_ATR_ID, ATC_CHD_ATR_ID, ATC_ORDER) VALUES
  (1, 2, 1),
  (1, 6, 2),
  (2, 3, 1),
  (2, 4, 2),
  (2, 5, 3),
  (6, 7, 1),
  (6, 8, 2),
  (6, 12, 3),
  (9, 10, 1),
  (9, 11, 2);
-- A skill listed under two parents: the skill structure lists it once.
INSERT INTO ATR (ATR_ID, ATR_ACL_ID, ATR_DESCR, ATR_TOPLEVEL, ATR_INFO, ATR_ISACHIEVEMENT_BIT) VALUES
  (950, 1, 'Data Analysis', 0, '  Reading data for decisions  ', 1);
INSERT INTO ATC (ATC_PAR_ATR_ID, ATC_CHD_ATR_ID, ATC_ORDER) VALUES
  (2, 950, 4),
  (9, 950, 3);
-- Security properties the skill logic can test: where a qualification is
-- recognised.
INSERT INTO ASP (ASP_ATR_ID, ASP_KEY, ASP_VALUE) VALUES
  (10, 'Office', 'London'),
  (10, 'Office', 'Manchester'),
  (11, 'Office', 'London'),
  (5, 'Grade', 'Senior');
-- Changes a user may only request wait in the set "Skill Requests" until
-- they are approved into "Skills".
INSERT INTO ATB (ATB_ID, ATB_TBL, ATB_SETNAME, ATB_REQUESTATB_ID) VALUES
  (1, 'RES', 'Skills', 2),
  (2, 'RES', 'Skill Requests', 0);
INSERT INTO AVT (AVT_TBL_ID, AVT_ATB_ID, AVT_ATR_ID, AVT_ACF_ID, AVT_VALUE, AVT_CHANGE_DATE) VALUES
  (1, 1, 5, 1, '4', julianday('2026-06-01') - 2415018.5),
  (1, 1, 4, 1, '3', julianday('2026-06-01') - 2415018.5),
  (2, 1, 3, 1, '3', julianday('2026-06-01') - 2415018.5),
  (2, 1, 4, 1, '2', julianday('2026-06-01') - 2415018.5),
  (3, 1, 4, 1, '4', julianday('2026-06-01') - 2415018.5),
  (3, 1, 5, 1, '2', julianday('2026-06-01') - 2415018.5),
  (4, 1, 3, 1, '4', julianday('2026-06-01') - 2415018.5),
  (4, 1, 8, 1, '4', julianday('2026-06-01') - 2415018.5),
  (5, 1, 5, 1, '3', julianday('2026-06-01') - 2415018.5),
  (6, 1, 7, 1, '4', julianday('2026-06-01') - 2415018.5),
  (6, 1, 5, 1, '3', julianday('2026-06-01') - 2415018.5),
  (7, 1, 3, 1, '2', julianday('2026-06-01') - 2415018.5),
  (7, 1, 4, 1, '3', julianday('2026-06-01') - 2415018.5),
  (8, 1, 7, 1, '2', julianday('2026-06-01') - 2415018.5);
INSERT INTO AVI (AVI_TBL_ID, AVI_ATB_ID, AVI_ATR_ID, AVI_ACF_ID, AVI_VALUE, AVI_CHANGE_DATE) VALUES
  (1, 1, 5, 2, '8', julianday('2026-06-01') - 2415018.5),
  (1, 1, 4, 2, '6', julianday('2026-06-01') - 2415018.5),
  (2, 1, 3, 2, '6', julianday('2026-06-01') - 2415018.5),
  (2, 1, 4, 2, '4', julianday('2026-06-01') - 2415018.5),
  (3, 1, 4, 2, '8', julianday('2026-06-01') - 2415018.5),
  (3, 1, 5, 2, '4', julianday('2026-06-01') - 2415018.5),
  (4, 1, 3, 2, '8', julianday('2026-06-01') - 2415018.5),
  (4, 1, 8, 2, '8', julianday('2026-06-01') - 2415018.5),
  (5, 1, 5, 2, '6', julianday('2026-06-01') - 2415018.5),
  (6, 1, 7, 2, '8', julianday('2026-06-01') - 2415018.5),
  (6, 1, 5, 2, '6', julianday('2026-06-01') - 2415018.5),
  (7, 1, 3, 2, '4', julianday('2026-06-01') - 2415018.5),
  (7, 1, 4, 2, '6', julianday('2026-06-01') - 2415018.5),
  (8, 1, 7, 2, '4', julianday('2026-06-01') - 2415018.5),
  (2, 1, 12, 5, '3', julianday('2026-06-01') - 2415018.5);
-- A certificate and notes for the two users: jsmith's certificate is a
-- text file; Administrator's is a document shown through its stored HTML
-- rendering.
INSERT INTO AVB (AVB_ID, AVB_TBL_ID, AVB_ATB_ID, AVB_ATR_ID, AVB_ACF_ID, AVB_FILENAME, AVB_VALUE, AVB_CHANGE_DATE) VALUES
  (1, 2, 1, 10, 3, 'Safety.txt', CAST('Site safety certificate' || char(10) || 'Level 2 <passed> & filed' || char(10) || 'Valid until 2028' AS BLOB), julianday('2026-06-01') - 2415018.5),
  (2, 1, 1, 11, 3, 'FirstAid.docx', X'504B0304', julianday('2026-06-01') - 2415018.5);
INSERT INTO HTB (HTB_ID, HTB_AVB_ID, HTB_VALUE) VALUES
  (1, 2, CAST('<h1>First aid at work</h1><p>Certificate FA-2207, renewed in <b>2026</b>.</p>' AS BLOB));
INSERT INTO AVC (AVC_TBL_ID, AVC_ATB_ID, AVC_ATR_ID, AVC_ACF_ID, AVC_VALUE) VALUES
  (1, 1, 10, 4, 'Renewed every three years.'),
  (2, 1, 10, 4, 'Passed with distinction.');
INSERT INTO ATH (ATH_ATR_ID, ATH_ACF_ID, ATH_ATB_ID, ATH_TBL_ID, ATH_DATE, ATH_STATUS, ATH_NOTE, ATH_PREVIOUS_VALUE, ATH_NEW_VALUE) VALUES
  (3, 1, 1, 2, julianday('2026-11-20') - 2415018.5, 'Pending', 'Completed the advanced course', '3', '4'),
  (4, 1, 1, 3, julianday('2026-10-02') - 2415018.5, 'Approved', NULL, '3', '4');

-- Diaries: a standard week and a part-time week, bank holidays, and every
-- resource in a diary group
INSERT INTO DDY (DDY_ID, DDY_DESCR, DDY_MINUTES, DDY_EMG_MINS, DDY_START, DDY_END) VALUES
  (1, 'Working Day', 510, 120, 540, 1050),
  (2, 'Non-working Day', 0, 0, 0, 0),
  (3, 'Public Holiday', 0, 0, 0, 0),
  (4, 'Working Day with Lunch', 450, 60, 540, 1050);
INSERT INTO DWP (DWP_DDY_ID, DWP_START, DWP_END) VALUES
  (1, 540, 1050),
  (4, 540, 1050);
INSERT INTO DWK (DWK_ID, DWK_DESCR, DWK_START) VALUES
  (1, 'Standard Week', julianday('2024-01-01') - 2415018.5),
  (2, 'Part-time Week', julianday('2024-01-01') - 2415018.5),
  (3, 'Lunch-break Week', julianday('2024-01-01') - 2415018.5);
INSERT INTO DWD (DWD_DWK_ID, DWD_SEQ, DWD_DDY_ID) VALUES
  (1, 1, 1),
  (1, 2, 1),
  (1, 3, 1),
  (1, 4, 1),
  (1, 5, 1),
  (1, 6, 2),
  (1, 7, 2),
  (2, 1, 1),
  (2, 2, 1),
  (2, 3, 1),
  (2, 4, 2),
  (2, 5, 2),
  (2, 6, 2),
  (2, 7, 2),
  (3, 1, 4),
  (3, 2, 4),
  (3, 3, 4),
  (3, 4, 4),
  (3, 5, 4),
  (3, 6, 2),
  (3, 7, 2);
INSERT INTO DGP (DGP_ID, DGP_DESCR, DGP_DWK_ID, DGP_DRG_ID) VALUES
  (1, 'UK Standard', 1, 0),
  (2, 'Part Time', 2, 0),
  (3, 'Lunch Breaks', 3, 1);
INSERT INTO DND (DND_DGP_ID, DND_DATE, DND_DDY_ID) VALUES
  (1, julianday('2026-12-25') - 2415018.5, 3),
  (1, julianday('2026-12-28') - 2415018.5, 3),
  (1, julianday('2027-01-01') - 2415018.5, 3),
  (2, julianday('2026-12-25') - 2415018.5, 3),
  (2, julianday('2026-12-28') - 2415018.5, 3),
  (2, julianday('2027-01-01') - 2415018.5, 3);
INSERT INTO RSD (RSD_RES_ID, RSD_DGP_ID, RSD_START, RSD_END) VALUES
  (1, 1, julianday('2020-01-01') - 2415018.5, NULL),
  (2, 1, julianday('2020-01-01') - 2415018.5, NULL),
  (3, 1, julianday('2020-01-01') - 2415018.5, NULL),
  (4, 1, julianday('2020-01-01') - 2415018.5, NULL),
  (5, 1, julianday('2020-01-01') - 2415018.5, NULL),
  (6, 1, julianday('2020-01-01') - 2415018.5, NULL),
  (7, 1, julianday('2020-01-01') - 2415018.5, NULL),
  (8, 2, julianday('2020-01-01') - 2415018.5, NULL);
-- Diary days per group and date, from the group's week, its exceptional
-- days and those of the group it is based on (one level: no demonstration
-- group is based on a group that is itself based on another)
INSERT INTO DGD (DGD_DGP_ID, DGD_DATE, DGD_DDY_ID, DGD_WORK_MINUTES, DGD_START, DGD_END, DGD_STND_DDY_ID)
WITH RECURSIVE days(day) AS (
  SELECT julianday('2026-09-01') - 2415018.5
  UNION ALL SELECT day + 1 FROM days WHERE day < julianday('2027-06-30') - 2415018.5)
SELECT DGP_ID, day, COALESCE(OWN.DND_DDY_ID, BASE.DND_DDY_ID, DWD_DDY_ID), DDY_MINUTES, DDY_START,
  DDY_END, DWD_DDY_ID
FROM days
JOIN DGP
JOIN DWK ON DWK_ID = DGP_DWK_ID
JOIN DWD ON DWD_DWK_ID = DWK_ID AND DWD_SEQ =
  CAST(day - DWK_START AS INTEGER) % (SELECT COUNT(*) FROM DWD W WHERE W.DWD_DWK_ID = DWK_ID) + 1
LEFT JOIN DND OWN ON OWN.DND_DGP_ID = DGP_ID AND OWN.DND_DATE = day
LEFT JOIN DND BASE ON BASE.DND_DGP_ID = DGP_DRG_ID AND DGP_DRG_ID <> DGP_ID AND BASE.DND_DATE = day
JOIN DDY ON DDY_ID = COALESCE(OWN.DND_DDY_ID, BASE.DND_DDY_ID, DWD_DDY_ID);

-- Charge bands and their rates; grades, travel preferences
INSERT INTO CRD (CRD_ID, CRD_DESCR) VALUES
  (1, 'Standard'),
  (2, 'Senior'),
  (3, 'Principal');
INSERT INTO CRT (CRT_CRD_ID1, CRT_CRD_ID2, CRT_CRD_ID3, CRT_START, CRT_RATE1, CRT_RATE2, CRT_CUR_CODE1, CRT_CUR_CODE2) VALUES
  (1, 0, 0, julianday('2024-01-01') - 2415018.5, 80.0, 45.0, 'GBP', 'GBP'),
  (2, 0, 0, julianday('2024-01-01') - 2415018.5, 120.0, 70.0, 'GBP', 'GBP'),
  (3, 0, 0, julianday('2024-01-01') - 2415018.5, 160.0, 95.0, 'GBP', 'GBP');
INSERT INTO CUT (CUT_CUR_CODE, CUT_DATE, CUT_RATE) VALUES
  ('GBP', julianday('2024-01-01') - 2415018.5, 1.0),
  ('EUR', julianday('2024-01-01') - 2415018.5, 1.17),
  ('USD', julianday('2024-01-01') - 2415018.5, 1.27);
INSERT INTO GRD (GRD_ID, GRD_DESCR) VALUES
  (1, 'Consultant'),
  (2, 'Senior Consultant'),
  (3, 'Principal Consultant');
INSERT INTO PFT (PFT_ID, PFT_DESCR, PFT_DISTANCE) VALUES
  (1, 'Local', 50),
  (2, 'National', 500),
  (3, 'International', 5000);
INSERT INTO RCB (RCB_RES_ID, RCB_CRD_ID, RCB_START, RCB_END) VALUES
  (1, 3, julianday('2020-01-01') - 2415018.5, NULL),
  (2, 1, julianday('2020-01-01') - 2415018.5, NULL),
  (3, 2, julianday('2020-01-01') - 2415018.5, NULL),
  (4, 2, julianday('2020-01-01') - 2415018.5, NULL),
  (5, 1, julianday('2020-01-01') - 2415018.5, NULL),
  (6, 3, julianday('2020-01-01') - 2415018.5, NULL),
  (7, 1, julianday('2020-01-01') - 2415018.5, NULL),
  (8, 2, julianday('2020-01-01') - 2415018.5, NULL);

-- Clients, jobs, components, booking types, assignments
INSERT INTO CLT (CLT_ID, CLT_DESCR, CLT_CODE) VALUES
  (1, 'Northwind Traders', 'NWT'),
  (2, 'Contoso Ltd', 'CON'),
  (3, 'Internal', 'INT');
INSERT INTO JOB (JOB_ID, JOB_DESCR, JOB_CODE, JOB_CLT_ID, JOB_CRD_ID, JOB_INDUSTRY, JOB_OFFICE, JOB_CUR_CODE, JOB_BKG_BTY_ID) VALUES
  (1, 'Warehouse Upgrade', 'NWT-001', 1, 2, 'Retail', 'London', 'GBP', 1),
  (2, 'Data Migration', 'CON-001', 2, 2, 'Finance', 'London', 'GBP', 1),
  (3, 'ERP Rollout', 'CON-002', 2, 3, 'Finance', 'London', 'GBP', 1),
  (4, 'Training', 'INT-001', 3, 1, 'Internal', 'London', 'GBP', 1),
  (5, 'Annual Leave', 'INT-LVE', 3, 1, 'Internal', 'London', 'GBP', 1),
  (6, 'Bid Preparation', 'NWT-002', 1, 1, 'Retail', 'London', 'GBP', 1);
INSERT INTO CMP (CMP_ID, CMP_DESCR) VALUES
  (1, 'Analysis'),
  (2, 'Build'),
  (3, 'Testing');
INSERT INTO BTY (BTY_ID, BTY_DESCR) VALUES
  (1, 'Confirmed'),
  (2, 'Provisional');
INSERT INTO JAS (JAS_ID, JAS_DESCR, JAS_JOB_ID, JAS_CRD_ID, JAS_CUR_CODE) VALUES
  (1, 'Lead Consultant', 3, 3, 'GBP'),
  (2, 'Consultant', 2, 1, 'GBP');
INSERT INTO EMS (EMS_JOB_ID, EMS_EM_RES_ID) VALUES
  (1, 1),
  (2, 1),
  (3, 2),
  (6, 1);

-- Bookings over four months; their minutes and costs follow from the diaries below
INSERT INTO BKG (BKG_ID, BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, BKG_CMP_ID, BKG_BTY_ID, BKG_RES_CRD_ID, BKG_CUR_CODE1, BKG_CUR_CODE2, BKG_CUSTOM_RATE, BKG_RATE1, BKG_RATE2, BKG_LOADING, BKG_NON_WORK, BKG_NON_DIARY, BKG_FIXEDTIME, BKG_STATUS, BKG_GHOST, BKG_UPDATED_BY, BKG_UPDATED_ON, BKG_PTL_CNFLCT) VALUES
  (1, julianday('2026-11-02 09:00') - 2415018.5, julianday('2026-11-13 17:30') - 2415018.5, 1, 2, 1, 1, 3, 'GBP', 'GBP', 'N', 160.0, 95.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (2, julianday('2026-11-16 09:00') - 2415018.5, julianday('2026-11-27 17:30') - 2415018.5, 1, 2, 2, 1, 3, 'GBP', 'GBP', 'N', 160.0, 95.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (3, julianday('2026-11-30 09:00') - 2415018.5, julianday('2026-12-11 17:30') - 2415018.5, 1, 3, 3, 1, 3, 'GBP', 'GBP', 'N', 160.0, 95.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (4, julianday('2026-12-14 09:00') - 2415018.5, julianday('2026-12-25 17:30') - 2415018.5, 1, 3, 1, 1, 3, 'GBP', 'GBP', 'N', 160.0, 95.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (5, julianday('2026-12-28 09:00') - 2415018.5, julianday('2027-01-08 17:30') - 2415018.5, 1, 5, NULL, 1, 3, 'GBP', 'GBP', 'N', 160.0, 95.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (6, julianday('2027-01-11 09:00') - 2415018.5, julianday('2027-01-22 17:30') - 2415018.5, 1, 4, 3, 1, 3, 'GBP', 'GBP', 'N', 160.0, 95.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (7, julianday('2027-01-25 09:00') - 2415018.5, julianday('2027-02-05 17:30') - 2415018.5, 1, 6, 1, 2, 3, 'GBP', 'GBP', 'N', 160.0, 95.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (8, julianday('2027-02-08 09:00') - 2415018.5, julianday('2027-02-19 17:30') - 2415018.5, 1, 6, 2, 2, 3, 'GBP', 'GBP', 'N', 160.0, 95.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (9, julianday('2026-11-02 09:00') - 2415018.5, julianday('2026-11-13 17:30') - 2415018.5, 2, 3, 1, 1, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (10, julianday('2026-11-16 09:00') - 2415018.5, julianday('2026-11-27 17:30') - 2415018.5, 2, 3, 2, 1, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (11, julianday('2026-11-30 09:00') - 2415018.5, julianday('2026-12-11 17:30') - 2415018.5, 2, 4, 3, 1, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (12, julianday('2026-12-14 09:00') - 2415018.5, julianday('2026-12-25 17:30') - 2415018.5, 2, 5, NULL, 1, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (13, julianday('2026-12-28 09:00') - 2415018.5, julianday('2027-01-08 17:30') - 2415018.5, 2, 6, 2, 1, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (14, julianday('2027-01-11 09:00') - 2415018.5, julianday('2027-01-22 17:30') - 2415018.5, 2, 6, 3, 1, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (15, julianday('2027-01-25 09:00') - 2415018.5, julianday('2027-02-05 17:30') - 2415018.5, 2, 1, 1, 2, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (16, julianday('2027-02-08 09:00') - 2415018.5, julianday('2027-02-19 17:30') - 2415018.5, 2, 1, 2, 2, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (17, julianday('2026-11-02 09:00') - 2415018.5, julianday('2026-11-13 17:30') - 2415018.5, 3, 4, 1, 1, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (18, julianday('2026-11-16 09:00') - 2415018.5, julianday('2026-11-27 17:30') - 2415018.5, 3, 4, 2, 1, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 50.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (19, julianday('2026-11-30 09:00') - 2415018.5, julianday('2026-12-11 17:30') - 2415018.5, 3, 5, NULL, 1, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (20, julianday('2026-12-14 09:00') - 2415018.5, julianday('2026-12-25 17:30') - 2415018.5, 3, 6, 1, 1, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 50.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (21, julianday('2026-12-28 09:00') - 2415018.5, julianday('2027-01-08 17:30') - 2415018.5, 3, 1, 2, 1, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (22, julianday('2027-01-11 09:00') - 2415018.5, julianday('2027-01-22 17:30') - 2415018.5, 3, 1, 3, 1, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 50.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (23, julianday('2027-01-25 09:00') - 2415018.5, julianday('2027-02-05 17:30') - 2415018.5, 3, 2, 1, 2, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (24, julianday('2027-02-08 09:00') - 2415018.5, julianday('2027-02-19 17:30') - 2415018.5, 3, 5, NULL, 1, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (25, julianday('2026-11-02 09:00') - 2415018.5, julianday('2026-11-13 17:30') - 2415018.5, 4, 6, 1, 1, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (26, julianday('2026-11-16 09:00') - 2415018.5, julianday('2026-11-27 17:30') - 2415018.5, 4, 5, NULL, 1, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (27, julianday('2026-11-30 09:00') - 2415018.5, julianday('2026-12-11 17:30') - 2415018.5, 4, 1, 3, 1, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (28, julianday('2026-12-14 09:00') - 2415018.5, julianday('2026-12-25 17:30') - 2415018.5, 4, 1, 1, 1, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (29, julianday('2026-12-28 09:00') - 2415018.5, julianday('2027-01-08 17:30') - 2415018.5, 4, 2, 2, 1, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (30, julianday('2027-01-11 09:00') - 2415018.5, julianday('2027-01-22 17:30') - 2415018.5, 4, 2, 3, 1, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (31, julianday('2027-01-25 09:00') - 2415018.5, julianday('2027-02-05 17:30') - 2415018.5, 4, 5, NULL, 1, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (32, julianday('2027-02-08 09:00') - 2415018.5, julianday('2027-02-19 17:30') - 2415018.5, 4, 3, 2, 2, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (33, julianday('2026-11-02 09:00') - 2415018.5, julianday('2026-11-13 17:30') - 2415018.5, 5, 5, NULL, 1, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (34, julianday('2026-11-16 09:00') - 2415018.5, julianday('2026-11-27 17:30') - 2415018.5, 5, 1, 2, 1, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (35, julianday('2026-11-30 09:00') - 2415018.5, julianday('2026-12-11 17:30') - 2415018.5, 5, 2, 3, 1, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (36, julianday('2026-12-14 09:00') - 2415018.5, julianday('2026-12-25 17:30') - 2415018.5, 5, 2, 1, 1, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (37, julianday('2026-12-28 09:00') - 2415018.5, julianday('2027-01-08 17:30') - 2415018.5, 5, 3, 2, 1, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (38, julianday('2027-01-11 09:00') - 2415018.5, julianday('2027-01-22 17:30') - 2415018.5, 5, 5, NULL, 1, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (39, julianday('2027-01-25 09:00') - 2415018.5, julianday('2027-02-05 17:30') - 2415018.5, 5, 4, 1, 2, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (40, julianday('2027-02-08 09:00') - 2415018.5, julianday('2027-02-19 17:30') - 2415018.5, 5, 4, 2, 2, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (41, julianday('2026-11-02 09:00') - 2415018.5, julianday('2026-11-13 17:30') - 2415018.5, 6, 2, 1, 1, 3, 'GBP', 'GBP', 'N', 160.0, 95.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (42, julianday('2026-11-16 09:00') - 2415018.5, julianday('2026-11-27 17:30') - 2415018.5, 6, 2, 2, 1, 3, 'GBP', 'GBP', 'N', 160.0, 95.0, 50.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (43, julianday('2026-11-30 09:00') - 2415018.5, julianday('2026-12-11 17:30') - 2415018.5, 6, 3, 3, 1, 3, 'GBP', 'GBP', 'N', 160.0, 95.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (44, julianday('2026-12-14 09:00') - 2415018.5, julianday('2026-12-25 17:30') - 2415018.5, 6, 3, 1, 1, 3, 'GBP', 'GBP', 'N', 160.0, 95.0, 50.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (45, julianday('2026-12-28 09:00') - 2415018.5, julianday('2027-01-08 17:30') - 2415018.5, 6, 5, NULL, 1, 3, 'GBP', 'GBP', 'N', 160.0, 95.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (46, julianday('2027-01-11 09:00') - 2415018.5, julianday('2027-01-22 17:30') - 2415018.5, 6, 4, 3, 1, 3, 'GBP', 'GBP', 'N', 160.0, 95.0, 50.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (47, julianday('2027-01-25 09:00') - 2415018.5, julianday('2027-02-05 17:30') - 2415018.5, 6, 6, 1, 2, 3, 'GBP', 'GBP', 'N', 160.0, 95.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (48, julianday('2027-02-08 09:00') - 2415018.5, julianday('2027-02-19 17:30') - 2415018.5, 6, 6, 2, 2, 3, 'GBP', 'GBP', 'N', 160.0, 95.0, 50.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (49, julianday('2026-11-02 09:00') - 2415018.5, julianday('2026-11-13 17:30') - 2415018.5, 7, 3, 1, 1, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (50, julianday('2026-11-16 09:00') - 2415018.5, julianday('2026-11-27 17:30') - 2415018.5, 7, 3, 2, 1, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (51, julianday('2026-11-30 09:00') - 2415018.5, julianday('2026-12-11 17:30') - 2415018.5, 7, 4, 3, 1, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (52, julianday('2026-12-14 09:00') - 2415018.5, julianday('2026-12-25 17:30') - 2415018.5, 7, 5, NULL, 1, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (53, julianday('2026-12-28 09:00') - 2415018.5, julianday('2027-01-08 17:30') - 2415018.5, 7, 6, 2, 1, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (54, julianday('2027-01-11 09:00') - 2415018.5, julianday('2027-01-22 17:30') - 2415018.5, 7, 6, 3, 1, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (55, julianday('2027-01-25 09:00') - 2415018.5, julianday('2027-02-05 17:30') - 2415018.5, 7, 1, 1, 2, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (56, julianday('2027-02-08 09:00') - 2415018.5, julianday('2027-02-19 17:30') - 2415018.5, 7, 1, 2, 2, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (57, julianday('2026-11-02 09:00') - 2415018.5, julianday('2026-11-13 17:30') - 2415018.5, 8, 4, 1, 1, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (58, julianday('2026-11-16 09:00') - 2415018.5, julianday('2026-11-27 17:30') - 2415018.5, 8, 4, 2, 1, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (59, julianday('2026-11-30 09:00') - 2415018.5, julianday('2026-12-11 17:30') - 2415018.5, 8, 5, NULL, 1, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (60, julianday('2026-12-14 09:00') - 2415018.5, julianday('2026-12-25 17:30') - 2415018.5, 8, 6, 1, 1, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (61, julianday('2026-12-28 09:00') - 2415018.5, julianday('2027-01-08 17:30') - 2415018.5, 8, 1, 2, 1, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (62, julianday('2027-01-11 09:00') - 2415018.5, julianday('2027-01-22 17:30') - 2415018.5, 8, 1, 3, 1, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (63, julianday('2027-01-25 09:00') - 2415018.5, julianday('2027-02-05 17:30') - 2415018.5, 8, 2, 1, 2, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (64, julianday('2027-02-08 09:00') - 2415018.5, julianday('2027-02-19 17:30') - 2415018.5, 8, 5, NULL, 1, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-15 12:00') - 2415018.5, 0),
  (65, julianday('2026-11-09 09:00') - 2415018.5, julianday('2026-11-13 17:30') - 2415018.5, 3, 6, 1, 2, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-20 12:00') - 2415018.5, 1),
  (66, julianday('2027-01-11 09:00') - 2415018.5, julianday('2027-01-15 17:30') - 2415018.5, 6, 6, 1, 2, 3, 'GBP', 'GBP', 'N', 160.0, 95.0, 100.0, 0, 0, 0, 'P', 'C', 'Administrator', julianday('2026-10-20 12:00') - 2415018.5, 1);
-- A submitted booking request with its one line
INSERT INTO BRQ (BRQ_ID, BRQ_STATUS, BRQ_USR_ID, BRQ_LOGON, BRQ_NOTE, BRQ_SUBMIT, BRQ_RES_ID, BRQ_JOB_ID, BRQ_ORIGINATOR_RES_ID, BRQ_MAX_ALLOC) VALUES
  (1, 'S', 3, 'jsmith', 'Extra week for the migration tests', julianday('2026-12-01 10:00') - 2415018.5, 2, 2, 2, 100.0);
INSERT INTO BKG (BKG_ID, BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, BKG_CMP_ID, BKG_BTY_ID, BKG_RES_CRD_ID, BKG_CUR_CODE1, BKG_CUR_CODE2, BKG_CUSTOM_RATE, BKG_RATE1, BKG_RATE2, BKG_LOADING, BKG_NON_WORK, BKG_NON_DIARY, BKG_FIXEDTIME, BKG_STATUS, BKG_GHOST, BKG_UPDATED_BY, BKG_UPDATED_ON, BKG_BRQ_ID) VALUES
  (67, julianday('2027-03-01 09:00') - 2415018.5, julianday('2027-03-05 17:30') - 2415018.5, 2, 2, 3, 2, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 100.0, 0, 0, 0, 'R', NULL, 'jsmith', julianday('2026-12-01 10:00') - 2415018.5, 1);
-- Sub-bookings: one row per working day of every live booking
INSERT INTO SBK (SBK_BKG_ID, SBK_DATE, SBK_TIME, SBK_START, SBK_END)
SELECT BKG_ID, DGD_DATE, CAST(DGD_WORK_MINUTES * BKG_LOADING / 100 AS INTEGER), DGD_START, DGD_END
FROM BKG
JOIN RSD ON RSD_RES_ID = BKG_RES_ID AND RSD_START <= BKG_START AND (RSD_END IS NULL OR RSD_END > BKG_START)
JOIN DGD ON DGD_DGP_ID = RSD_DGP_ID AND DGD_DATE >= CAST(BKG_START AS INTEGER) AND DGD_DATE < BKG_END
WHERE DGD_WORK_MINUTES > 0 AND BKG_STATUS = 'P';
UPDATE BKG SET BKG_TIME = COALESCE((SELECT SUM(SBK_TIME) FROM SBK WHERE SBK_BKG_ID = BKG_ID), 0);
UPDATE BKG SET BKG_TIME = 5 * 510 WHERE BKG_STATUS = 'R';
UPDATE BKG SET BKG_COST1 = BKG_TIME * BKG_RATE1 / 60.0, BKG_COST2 = BKG_TIME * BKG_RATE2 / 60.0;
INSERT INTO NED (NED_TBL, NED_TBL_ID) SELECT 'BKG', BKG_ID FROM BKG ORDER BY BKG_ID;
INSERT INTO TRN (TRN_TO_STA_ID, TRN_TBL, TRN_TBL_ID, TRN_WHEN, TRN_WHO_RES_ID, TRN_ORDER)
  SELECT 1, 'NED', NED_ID, BKG_UPDATED_ON, 1, 1 FROM NED JOIN BKG ON BKG_ID = NED_TBL_ID
  WHERE NED_TBL = 'BKG' AND BKG_STATUS = 'P';
-- Bookings 1 to 3 were confirmed with the client the day after they were made
INSERT INTO TRN (TRN_TO_STA_ID, TRN_TBL, TRN_TBL_ID, TRN_WHEN, TRN_WHO_RES_ID, TRN_WHY, TRN_ORDER)
  SELECT 2, 'NED', NED_ID, BKG_UPDATED_ON + 1, 1, 'Confirmed with the client', 2
  FROM NED JOIN BKG ON BKG_ID = NED_TBL_ID
  WHERE NED_TBL = 'BKG' AND BKG_ID IN (1, 2, 3);
-- A planning scenario of Administrator's: its need group, active since it
-- was made, holds no bookings yet
INSERT INTO SCN (SCN_ID, SCN_OWNER_RES_ID, SCN_OWNER_USR_ID) VALUES (1, 1, 2);
INSERT INTO GRN (GRN_ID, GRN_DESCR, GRN_TBL, GRN_TBL_ID) VALUES (1, 'Spring staffing plan', 'SCN', 1);
INSERT INTO TRN (TRN_TO_STA_ID, TRN_TBL, TRN_TBL_ID, TRN_WHEN, TRN_WHO_RES_ID, TRN_WHY, TRN_ORDER)
  VALUES (110, 'GRN', 1, julianday('2026-12-01 09:00') - 2415018.5, 1, 'Scenario created', 1);
-- Booking 2 follows booking 1 and booking 3 follows booking 2
INSERT INTO NLK (NLK_SOURCE_NED_ID, NLK_TARGET_NED_ID, NLK_LTY_ID, NLK_NOTE, NLK_AUTHOR_RES_ID, NLK_CREATE_DATE)
  SELECT s.NED_ID, t.NED_ID, 101, 'Second phase after the first', 1, julianday('2026-10-15 12:00') - 2415018.5
  FROM NED s JOIN NED t ON t.NED_TBL = 'BKG' AND t.NED_TBL_ID = 1 WHERE s.NED_TBL = 'BKG' AND s.NED_TBL_ID = 2
  UNION ALL
  SELECT s.NED_ID, t.NED_ID, 101, 'Third phase after the second', 1, julianday('2026-10-16 12:00') - 2415018.5
  FROM NED s JOIN NED t ON t.NED_TBL = 'BKG' AND t.NED_TBL_ID = 2 WHERE s.NED_TBL = 'BKG' AND s.NED_TBL_ID = 3;

-- A second scenario of Administrator's, active, planning two bookings for
-- the summer; its bookings (status S) are held in the group by GRE rows
INSERT INTO SCN (SCN_ID, SCN_OWNER_RES_ID, SCN_OWNER_USR_ID) VALUES (2, 1, 2);
INSERT INTO BKG (BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, BKG_CMP_ID, BKG_BTY_ID, BKG_RES_CRD_ID, BKG_CUR_CODE1, BKG_CUR_CODE2, BKG_CUSTOM_RATE, BKG_RATE1, BKG_RATE2, BKG_TIME, BKG_LOADING, BKG_NON_WORK, BKG_NON_DIARY, BKG_FIXEDTIME, BKG_STATUS, BKG_GHOST, BKG_UPDATED_BY, BKG_UPDATED_ON, BKG_NOTES) VALUES
  (julianday('2027-06-07 09:00') - 2415018.5, julianday('2027-06-11 17:30') - 2415018.5, 1, 2, 1, 1, 3, 'GBP', 'GBP', 'N', 160.0, 95.0, 2550, 100.0, 0, 0, 0, 'S', NULL, 'Administrator', julianday('2026-12-03 09:00') - 2415018.5, 'Summer plan: design week'),
  (julianday('2027-06-14 09:00') - 2415018.5, julianday('2027-06-18 17:30') - 2415018.5, 3, 3, 2, 1, 3, 'GBP', 'GBP', 'N', 80.0, 45.0, 2550, 100.0, 0, 0, 0, 'S', NULL, 'Administrator', julianday('2026-12-03 09:00') - 2415018.5, 'Summer plan: build week');
INSERT INTO NED (NED_TBL, NED_TBL_ID) SELECT 'BKG', BKG_ID FROM BKG WHERE BKG_STATUS = 'S' ORDER BY BKG_ID;
INSERT INTO GRN (GRN_ID, GRN_DESCR, GRN_TBL, GRN_TBL_ID) VALUES (4, 'Summer staffing plan', 'SCN', 2);
INSERT INTO GRE (GRE_GRN_ID, GRE_NED_ID, GRE_WHO_RES_ID, GRE_WHEN)
  SELECT GRN_ID, NED_ID, 1, julianday('2026-12-03 09:00') - 2415018.5
  FROM GRN, NED JOIN BKG ON BKG_ID = NED_TBL_ID
  WHERE GRN_TBL = 'SCN' AND GRN_TBL_ID = 2 AND NED_TBL = 'BKG' AND BKG_STATUS = 'S' ORDER BY NED_ID;
INSERT INTO TRN (TRN_TO_STA_ID, TRN_TBL, TRN_TBL_ID, TRN_WHEN, TRN_WHO_RES_ID, TRN_WHY, TRN_ORDER)
  SELECT 110, 'GRN', GRN_ID, julianday('2026-12-03 09:00') - 2415018.5, 1, 'Scenario Created and active', 1
  FROM GRN WHERE GRN_TBL = 'SCN' AND GRN_TBL_ID = 2;

-- A team request for the ERP rollout with one role
INSERT INTO TMR (TMR_ID, TMR_DESCR, TMR_TSA_ID, TMR_JOB_ID, TMR_REQUESTED_BY_RES_ID, TMR_REQUESTED_ON, TMR_NOTES, TMR_APPR_REQ, TMR_POSTOUTSIDE_BIT, TMR_EXTERNAL_RES_ID, TMR_LOCKED) VALUES
  (1, 'ERP Rollout phase 2', 2, 3, 1, julianday('2026-12-02 09:30') - 2415018.5, 'Second phase needs an analyst', 0, 0, 0, 0);
INSERT INTO TRO (TRO_ID, TRO_DESCR, TRO_TMR_ID, TRO_NOTES) VALUES
  (1, 'Business Analyst', 1, 'SQL and finance experience');
INSERT INTO RDR (RDR_TBL, RDR_TBL_ID, RDR_TMR_ID, RDR_TRO_ID, RDR_START, RDR_END, RDR_TIME, RDR_DAYS, RDR_LOADING, RDR_NON_WORK, RDR_ISFLEXIBLEDATE_BIT, RDR_PARTTIME) VALUES
  ('TMR', 1, 1, 1, julianday('2027-03-01') - 2415018.5, julianday('2027-03-26') - 2415018.5, 10200.0, 20.0, 100.0, 0, 0, 0);
INSERT INTO REN (REN_TBL, REN_TBL_ID, REN_REQUESTED_BY_RES_ID) VALUES
  ('BRQ', 1, 2),
  ('TMR', 1, 1);
INSERT INTO TRL (TRL_ID, TRL_LOG, TRL_TYPE, TRL_TSA_ID, TRL_CHANGE_DATE) VALUES
  (1, 'Submitted', 'S', 2, julianday('2026-12-02 09:30') - 2415018.5),
  (2, 'Request submitted', 'S', 0, julianday('2026-12-01 10:00') - 2415018.5);
INSERT INTO TLL (TLL_TMR_ID, TLL_TRL_ID) VALUES
  (1, 1);
INSERT INTO RLL (RLL_BRQ_ID, RLL_TRL_ID) VALUES
  (1, 2);

-- Need groups of two jobs, both active: the Data Migration team (bookings
-- 1 and 2) and the ERP Rollout team (booking 3)
INSERT INTO GRN (GRN_ID, GRN_DESCR, GRN_TBL, GRN_TBL_ID) VALUES
  (2, 'Data Migration team', 'JOB', 2),
  (3, 'ERP Rollout team', 'JOB', 3);
INSERT INTO TRN (TRN_TO_STA_ID, TRN_TBL, TRN_TBL_ID, TRN_WHEN, TRN_WHO_RES_ID, TRN_WHY, TRN_ORDER) VALUES
  (110, 'GRN', 2, julianday('2026-10-15 12:00') - 2415018.5, 1, 'Team formed', 1),
  (110, 'GRN', 3, julianday('2026-10-15 12:00') - 2415018.5, 1, 'Team formed', 1);
INSERT INTO GRE (GRE_GRN_ID, GRE_NED_ID, GRE_WHO_RES_ID, GRE_WHEN)
  SELECT m.GRN_ID, NED_ID, 1, julianday('2026-10-15 12:00') - 2415018.5
  FROM NED JOIN (SELECT 2 AS GRN_ID, 1 AS BKG_ID UNION ALL SELECT 2, 2 UNION ALL SELECT 3, 3) m
    ON NED_TBL = 'BKG' AND NED_TBL_ID = m.BKG_ID
  ORDER BY m.BKG_ID;

-- Notebooks: one shared with resources, private ones of Administrator and
-- jsmith, a public one, two shared with users (one with jsmith), a settings
-- row; jsmith's folder, his node of a notebook he may not see with a folder
-- below it, Administrator's node of his private notebook, and jsmith's uses
-- of the shared one
INSERT INTO NTB (NTB_ID, NTB_DESCR, NTB_CODE, NTB_DATA, NTB_RES_ID, NTB_TYPE, NTB_PUBLISHED_TO) VALUES
  (1, 'Team planning', 'TEAMPLAN', '{}', 1, 'KVPNotebook', 1),
  (57, 'Ideas', NULL, 'First thoughts', 2, 'KVPNotebook', 0),
  (58, 'Admin notes', NULL, '', 1, 'KVPNotebook', 0),
  (59, 'Company handbook', NULL, '', 1, 'KVPNotebook', 3),
  (60, 'Reviews', NULL, '', 1, 'KVPNotebook', 2),
  (61, 'Board minutes', NULL, '', 1, 'KVPNotebook', 2),
  (62, 'Jobs view', 'JOBVIEW', '<view/>', 2, 'Settings', 0);
INSERT INTO NTR (NTR_NTB_ID, NTR_RES_ID) VALUES
  (1, 2),
  (1, 3);
INSERT INTO NTU (NTU_NTB_ID, NTU_USR_ID) VALUES
  (60, 3),
  (61, 2);
INSERT INTO NTN (NTN_ID, NTN_DESCR, NTN_PAR_NTN_ID, NTN_NTB_ID, NTN_RES_ID, NTN_PUBLISHED_TO, NTN_SORTORDER, NTN_TYPE) VALUES
  (5, 'Drafts', 4, NULL, 2, 0, 0, 'KVPNotebook'),
  (6, 'Admin notes here', 4, 58, 1, 0, 0, 'KVPNotebook'),
  (7, 'Minutes', 4, 61, 2, 0, 1, 'KVPNotebook'),
  (8, 'Under minutes', 7, NULL, 2, 0, 0, 'KVPNotebook');
INSERT INTO MRU (MRU_ID, MRU_TBL, MRU_TBL_ID, MRU_USED_COUNT, MRU_RES_ID) VALUES
  (1, 'NTB', 1, 3, 2);

-- Saved filters of jsmith (one with a blank definition) and Administrator
INSERT INTO FLT (FLT_ID, FLT_DESCR, FLT_TBL, FLT_TYPE, FLT_RES_ID, FLT_JSON, FLT_DEFAULT) VALUES
  (1, 'London resources', 'RES', 'List', 2, '{"RES_OFFICE":"London"}', 'Y'),
  (2, 'Everything', 'BKG', 'List', 2, '   ', 'N'),
  (3, 'Active jobs', 'JOB', 'List', 1, '{"JOB_ACTIVE":1}', 'N');

-- A tag and a colour scheme
INSERT INTO TAG (TAG_ID, TAG_DESCR) VALUES
  (1, 'Finance'),
  (2, 'Weekly');
INSERT INTO CSC (CSC_ID, CSC_DESCR, CSC_TBL, CSC_FLD) VALUES
  (1, 'Booking Type', 'BKG', 'BKG_BTY_ID');
INSERT INTO CLR (CLR_CSC_ID, CLR_FLD_VAL, CLR_DESCR, CLR_COLOUR) VALUES
  (1, '1', 'Confirmed', 3381555),
  (1, '2', 'Provisional', 10079487);

-- Booking requests awaiting decisions, all raised by jsmith: request 900
-- (submitted) asks for two weeks of the Data Migration job for resource 3
-- and the removal of booking 65; request 901 is ghosted, each of its two
-- lines named by the ghost booking placed for it (status P, ghost G);
-- request 902 was rejected
INSERT INTO BRQ (BRQ_ID, BRQ_STATUS, BRQ_USR_ID, BRQ_LOGON, BRQ_NOTE, BRQ_SUBMIT, BRQ_RES_ID, BRQ_JOB_ID, BRQ_AUTH_USR_ID, BRQ_ORIGINATOR_RES_ID, BRQ_MAX_ALLOC) VALUES
  (900, 'S', 3, 'jsmith', 'Two weeks for the data audit, without the November week', julianday('2026-12-05 10:00') - 2415018.5, 3, 2, 3, 2, 100.0),
  (901, 'G', 3, 'jsmith', 'Pencilled in for the ERP cut-over', julianday('2026-12-06 10:00') - 2415018.5, 6, 3, 3, 2, 100.0),
  (902, 'R', 3, 'jsmith', 'No budget this quarter', julianday('2026-12-07 10:00') - 2415018.5, 1, 1, 3, 2, 100.0);
INSERT INTO BKG (BKG_ID, BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, BKG_CMP_ID, BKG_BTY_ID, BKG_RES_CRD_ID, BKG_CUR_CODE1, BKG_CUR_CODE2, BKG_CUSTOM_RATE, BKG_RATE1, BKG_RATE2, BKG_TIME, BKG_COST1, BKG_COST2, BKG_LOADING, BKG_NON_WORK, BKG_NON_DIARY, BKG_FIXEDTIME, BKG_STATUS, BKG_GHOST, BKG_DELETED, BKG_BKG_ID, BKG_UPDATED_BY, BKG_UPDATED_ON, BKG_BRQ_ID) VALUES
  (900, julianday('2027-04-05 09:00') - 2415018.5, julianday('2027-04-09 17:30') - 2415018.5, 3, 2, 3, 2, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 2550, 5100.0, 2975.0, 100.0, 0, 0, 0, 'R', NULL, 0, 0, 'jsmith', julianday('2026-12-05 10:00') - 2415018.5, 900),
  (901, julianday('2027-04-12 09:00') - 2415018.5, julianday('2027-04-16 17:30') - 2415018.5, 3, 2, 3, 2, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 2550, 5100.0, 2975.0, 100.0, 0, 0, 0, 'R', NULL, 0, 0, 'jsmith', julianday('2026-12-05 10:00') - 2415018.5, 900),
  (902, julianday('2026-11-09 09:00') - 2415018.5, julianday('2026-11-13 17:30') - 2415018.5, 3, 6, 1, 2, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 2550, 5100.0, 2975.0, 100.0, 0, 0, 0, 'R', NULL, 1, 65, 'jsmith', julianday('2026-12-05 10:00') - 2415018.5, 900),
  (903, julianday('2027-05-03 09:00') - 2415018.5, julianday('2027-05-07 17:30') - 2415018.5, 6, 3, 2, 2, 3, 'GBP', 'GBP', 'N', 160.0, 95.0, 2550, 6800.0, 4037.5, 100.0, 0, 0, 0, 'R', NULL, 0, 904, 'jsmith', julianday('2026-12-06 10:00') - 2415018.5, 901),
  (904, julianday('2027-05-03 09:00') - 2415018.5, julianday('2027-05-07 17:30') - 2415018.5, 6, 3, 2, 2, 3, 'GBP', 'GBP', 'N', 160.0, 95.0, 2550, 6800.0, 4037.5, 100.0, 0, 0, 0, 'P', 'G', 0, 0, 'Administrator', julianday('2026-12-08 10:00') - 2415018.5, 901),
  (905, julianday('2027-05-10 09:00') - 2415018.5, julianday('2027-05-14 17:30') - 2415018.5, 6, 3, 2, 2, 3, 'GBP', 'GBP', 'N', 160.0, 95.0, 2550, 6800.0, 4037.5, 100.0, 0, 0, 0, 'R', NULL, 0, 906, 'jsmith', julianday('2026-12-06 10:00') - 2415018.5, 901),
  (906, julianday('2027-05-10 09:00') - 2415018.5, julianday('2027-05-14 17:30') - 2415018.5, 6, 3, 2, 2, 3, 'GBP', 'GBP', 'N', 160.0, 95.0, 2550, 6800.0, 4037.5, 100.0, 0, 0, 0, 'P', 'G', 0, 0, 'Administrator', julianday('2026-12-08 10:00') - 2415018.5, 901),
  (907, julianday('2027-06-21 09:00') - 2415018.5, julianday('2027-06-25 17:30') - 2415018.5, 1, 1, 1, 2, 3, 'GBP', 'GBP', 'N', 160.0, 95.0, 2550, 6800.0, 4037.5, 100.0, 0, 0, 0, 'R', NULL, 0, 0, 'jsmith', julianday('2026-12-07 10:00') - 2415018.5, 902);
-- Requests in the other statuses, raised by jsmith for his own resource on
-- Data Migration, one line each: 880 on hold, 881 confirmed (its booking
-- since deleted, so the line names none) and 882 the logged copy of a
-- rejection
INSERT INTO BRQ (BRQ_ID, BRQ_STATUS, BRQ_USR_ID, BRQ_LOGON, BRQ_NOTE, BRQ_SUBMIT, BRQ_RES_ID, BRQ_JOB_ID, BRQ_ORIGINATOR_RES_ID) VALUES
  (880, 'E', 3, 'jsmith', 'Seeded', julianday('2026-12-05 10:00') - 2415018.5, 2, 2, 2),
  (881, 'C', 3, 'jsmith', 'Seeded', julianday('2026-12-05 10:00') - 2415018.5, 2, 2, 2),
  (882, 'L', 3, 'jsmith', 'Seeded', julianday('2026-12-05 10:00') - 2415018.5, 2, 2, 2);
INSERT INTO BKG (BKG_ID, BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, BKG_CMP_ID, BKG_BTY_ID, BKG_RES_CRD_ID, BKG_CUR_CODE1, BKG_CUR_CODE2, BKG_CUSTOM_RATE, BKG_RATE1, BKG_RATE2, BKG_TIME, BKG_COST1, BKG_COST2, BKG_LOADING, BKG_NON_WORK, BKG_NON_DIARY, BKG_FIXEDTIME, BKG_STATUS, BKG_GHOST, BKG_DELETED, BKG_BKG_ID, BKG_UPDATED_BY, BKG_UPDATED_ON, BKG_BRQ_ID) VALUES
  (880, julianday('2027-03-01 09:00') - 2415018.5, julianday('2027-03-05 17:30') - 2415018.5, 2, 2, 3, 2, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 2550, 5100.0, 2975.0, 100.0, 0, 0, 0, 'R', NULL, 0, 0, 'jsmith', julianday('2026-12-05 10:00') - 2415018.5, 880),
  (881, julianday('2027-03-08 09:00') - 2415018.5, julianday('2027-03-12 17:30') - 2415018.5, 2, 2, 3, 2, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 2550, 5100.0, 2975.0, 100.0, 0, 0, 0, 'R', NULL, 0, 0, 'jsmith', julianday('2026-12-05 10:00') - 2415018.5, 881),
  (882, julianday('2027-03-15 09:00') - 2415018.5, julianday('2027-03-19 17:30') - 2415018.5, 2, 2, 3, 2, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 2550, 5100.0, 2975.0, 100.0, 0, 0, 0, 'R', NULL, 0, 0, 'jsmith', julianday('2026-12-05 10:00') - 2415018.5, 882);
INSERT INTO NED (NED_TBL, NED_TBL_ID) SELECT 'BKG', BKG_ID FROM BKG WHERE BKG_ID BETWEEN 900 AND 907 ORDER BY BKG_ID;
-- (the lines of 880 to 882 take need records after every other booking's)
INSERT INTO NED (NED_TBL, NED_TBL_ID) SELECT 'BKG', BKG_ID FROM BKG WHERE BKG_ID BETWEEN 880 AND 882 ORDER BY BKG_ID;

-- A second team request, a draft of the Warehouse Upgrade job with two
-- roles whose periods follow each other in January, and two candidates
-- short-listed for its first role: the open-role lists and the forecast's
-- role counts have more than one request and role to tell apart.
INSERT INTO TMR (TMR_ID, TMR_DESCR, TMR_TSA_ID, TMR_JOB_ID, TMR_REQUESTED_BY_RES_ID, TMR_REQUESTED_ON, TMR_NOTES, TMR_APPR_REQ, TMR_POSTOUTSIDE_BIT, TMR_EXTERNAL_RES_ID, TMR_LOCKED) VALUES
  (2, 'Warehouse Upgrade support', 1, 1, 1, julianday('2026-12-07 11:00') - 2415018.5, 'Analyst and tester for the cut-over', 0, 0, 0, 0);
INSERT INTO TRO (TRO_ID, TRO_DESCR, TRO_TMR_ID, TRO_NOTES) VALUES
  (2, 'Warehouse Analyst', 2, 'Stock systems'),
  (3, 'Tester', 2, 'Cut-over tests');
INSERT INTO RDR (RDR_TBL, RDR_TBL_ID, RDR_TMR_ID, RDR_TRO_ID, RDR_START, RDR_END, RDR_TIME, RDR_DAYS, RDR_LOADING, RDR_NON_WORK, RDR_ISFLEXIBLEDATE_BIT, RDR_PARTTIME) VALUES
  ('TMR', 2, 2, 2, julianday('2027-01-11') - 2415018.5, julianday('2027-01-22') - 2415018.5, 5100.0, 10.0, 100.0, 0, 0, 0),
  ('TMR', 2, 2, 3, julianday('2027-01-25') - 2415018.5, julianday('2027-02-05') - 2415018.5, 2550.0, 10.0, 50.0, 0, 1, 0);
INSERT INTO SHL (SHL_RES_ID, SHL_TRO_ID) VALUES
  (3, 2),
  (4, 2);

-- ID counters: the highest ID of every table with an ID column
INSERT INTO IDC (IDC_TABLE, IDC_IDCOUNT)
SELECT 'ACF', COALESCE(MAX(ACF_ID), 0) FROM ACF
UNION ALL SELECT 'ACL', COALESCE(MAX(ACL_ID), 0) FROM ACL
UNION ALL SELECT 'AFT', COALESCE(MAX(AFT_ID), 0) FROM AFT
UNION ALL SELECT 'ALG', COALESCE(MAX(ALG_ID), 0) FROM ALG
UNION ALL SELECT 'ALV', COALESCE(MAX(ALV_ID), 0) FROM ALV
UNION ALL SELECT 'ASP', COALESCE(MAX(ASP_ID), 0) FROM ASP
UNION ALL SELECT 'ATB', COALESCE(MAX(ATB_ID), 0) FROM ATB
UNION ALL SELECT 'ATC', COALESCE(MAX(ATC_ID), 0) FROM ATC
UNION ALL SELECT 'ATH', COALESCE(MAX(ATH_ID), 0) FROM ATH
UNION ALL SELECT 'ATR', COALESCE(MAX(ATR_ID), 0) FROM ATR
UNION ALL SELECT 'ATS', COALESCE(MAX(ATS_ID), 0) FROM ATS
UNION ALL SELECT 'ATT', COALESCE(MAX(ATT_ID), 0) FROM ATT
UNION ALL SELECT 'AVB', COALESCE(MAX(AVB_ID), 0) FROM AVB
UNION ALL SELECT 'AVC', COALESCE(MAX(AVC_ID), 0) FROM AVC
UNION ALL SELECT 'AVI', COALESCE(MAX(AVI_ID), 0) FROM AVI
UNION ALL SELECT 'AVT', COALESCE(MAX(AVT_ID), 0) FROM AVT
UNION ALL SELECT 'BKG', COALESCE(MAX(BKG_ID), 0) FROM BKG
UNION ALL SELECT 'BLT', COALESCE(MAX(BLT_ID), 0) FROM BLT
UNION ALL SELECT 'BRL', COALESCE(MAX(BRL_ID), 0) FROM BRL
UNION ALL SELECT 'BRQ', COALESCE(MAX(BRQ_ID), 0) FROM BRQ
UNION ALL SELECT 'BTY', COALESCE(MAX(BTY_ID), 0) FROM BTY
UNION ALL SELECT 'CDE', COALESCE(MAX(CDE_ID), 0) FROM CDE
UNION ALL SELECT 'CEK', COALESCE(MAX(CEK_ID), 0) FROM CEK
UNION ALL SELECT 'CHG', COALESCE(MAX(CHG_ID), 0) FROM CHG
UNION ALL SELECT 'CLR', COALESCE(MAX(CLR_ID), 0) FROM CLR
UNION ALL SELECT 'CLT', COALESCE(MAX(CLT_ID), 0) FROM CLT
UNION ALL SELECT 'CMP', COALESCE(MAX(CMP_ID), 0) FROM CMP
UNION ALL SELECT 'CRD', COALESCE(MAX(CRD_ID), 0) FROM CRD
UNION ALL SELECT 'CRI', COALESCE(MAX(CRI_ID), 0) FROM CRI
UNION ALL SELECT 'CRM', COALESCE(MAX(CRM_ID), 0) FROM CRM
UNION ALL SELECT 'CRS', COALESCE(MAX(CRS_ID), 0) FROM CRS
UNION ALL SELECT 'CRT', COALESCE(MAX(CRT_ID), 0) FROM CRT
UNION ALL SELECT 'CRV', COALESCE(MAX(CRV_ID), 0) FROM CRV
UNION ALL SELECT 'CSC', COALESCE(MAX(CSC_ID), 0) FROM CSC
UNION ALL SELECT 'CUT', COALESCE(MAX(CUT_ID), 0) FROM CUT
UNION ALL SELECT 'DCR', COALESCE(MAX(DCR_ID), 0) FROM DCR
UNION ALL SELECT 'DCS', COALESCE(MAX(DCS_ID), 0) FROM DCS
UNION ALL SELECT 'DCU', COALESCE(MAX(DCU_ID), 0) FROM DCU
UNION ALL SELECT 'DDF', COALESCE(MAX(DDF_ID), 0) FROM DDF
UNION ALL SELECT 'DDY', COALESCE(MAX(DDY_ID), 0) FROM DDY
UNION ALL SELECT 'DGP', COALESCE(MAX(DGP_ID), 0) FROM DGP
UNION ALL SELECT 'DND', COALESCE(MAX(DND_ID), 0) FROM DND
UNION ALL SELECT 'DNW', COALESCE(MAX(DNW_ID), 0) FROM DNW
UNION ALL SELECT 'DTG', COALESCE(MAX(DTG_ID), 0) FROM DTG
UNION ALL SELECT 'DWD', COALESCE(MAX(DWD_ID), 0) FROM DWD
UNION ALL SELECT 'DWK', COALESCE(MAX(DWK_ID), 0) FROM DWK
UNION ALL SELECT 'DWP', COALESCE(MAX(DWP_ID), 0) FROM DWP
UNION ALL SELECT 'EMS', COALESCE(MAX(EMS_ID), 0) FROM EMS
UNION ALL SELECT 'ETT', COALESCE(MAX(ETT_ID), 0) FROM ETT
UNION ALL SELECT 'EVL', COALESCE(MAX(EVL_ID), 0) FROM EVL
UNION ALL SELECT 'EVT', COALESCE(MAX(EVT_ID), 0) FROM EVT
UNION ALL SELECT 'FAC', COALESCE(MAX(FAC_ID), 0) FROM FAC
UNION ALL SELECT 'FDD', COALESCE(MAX(FDD_ID), 0) FROM FDD
UNION ALL SELECT 'FLA', COALESCE(MAX(FLA_ID), 0) FROM FLA
UNION ALL SELECT 'FLD', COALESCE(MAX(FLD_ID), 0) FROM FLD
UNION ALL SELECT 'FLG', COALESCE(MAX(FLG_ID), 0) FROM FLG
UNION ALL SELECT 'FLGA', COALESCE(MAX(FLGA_ID), 0) FROM FLGA
UNION ALL SELECT 'FLSA', COALESCE(MAX(FLSA_ID), 0) FROM FLSA
UNION ALL SELECT 'FLT', COALESCE(MAX(FLT_ID), 0) FROM FLT
UNION ALL SELECT 'FLX', COALESCE(MAX(FLX_ID), 0) FROM FLX
UNION ALL SELECT 'FNA', COALESCE(MAX(FNA_ID), 0) FROM FNA
UNION ALL SELECT 'FNV', COALESCE(MAX(FNV_ID), 0) FROM FNV
UNION ALL SELECT 'FTG', COALESCE(MAX(FTG_ID), 0) FROM FTG
UNION ALL SELECT 'FTT', COALESCE(MAX(FTT_ID), 0) FROM FTT
UNION ALL SELECT 'GRD', COALESCE(MAX(GRD_ID), 0) FROM GRD
UNION ALL SELECT 'GRE', COALESCE(MAX(GRE_ID), 0) FROM GRE
UNION ALL SELECT 'GRN', COALESCE(MAX(GRN_ID), 0) FROM GRN
UNION ALL SELECT 'HTB', COALESCE(MAX(HTB_ID), 0) FROM HTB
UNION ALL SELECT 'IBX', COALESCE(MAX(IBX_ID), 0) FROM IBX
UNION ALL SELECT 'JAS', COALESCE(MAX(JAS_ID), 0) FROM JAS
UNION ALL SELECT 'JOB', COALESCE(MAX(JOB_ID), 0) FROM JOB
UNION ALL SELECT 'KVA', COALESCE(MAX(KVA_ID), 0) FROM KVA
UNION ALL SELECT 'LLG', COALESCE(MAX(LLG_ID), 0) FROM LLG
UNION ALL SELECT 'LTD', COALESCE(MAX(LTD_ID), 0) FROM LTD
UNION ALL SELECT 'LTY', COALESCE(MAX(LTY_ID), 0) FROM LTY
UNION ALL SELECT 'MLG', COALESCE(MAX(MLG_ID), 0) FROM MLG
UNION ALL SELECT 'MON', COALESCE(MAX(MON_ID), 0) FROM MON
UNION ALL SELECT 'MPA', COALESCE(MAX(MPA_ID), 0) FROM MPA
UNION ALL SELECT 'MPL', COALESCE(MAX(MPL_ID), 0) FROM MPL
UNION ALL SELECT 'MRU', COALESCE(MAX(MRU_ID), 0) FROM MRU
UNION ALL SELECT 'NED', COALESCE(MAX(NED_ID), 0) FROM NED
UNION ALL SELECT 'NFC', COALESCE(MAX(NFC_ID), 0) FROM NFC
UNION ALL SELECT 'NFR', COALESCE(MAX(NFR_ID), 0) FROM NFR
UNION ALL SELECT 'NFT', COALESCE(MAX(NFT_ID), 0) FROM NFT
UNION ALL SELECT 'NFU', COALESCE(MAX(NFU_ID), 0) FROM NFU
UNION ALL SELECT 'NLK', COALESCE(MAX(NLK_ID), 0) FROM NLK
UNION ALL SELECT 'NTB', COALESCE(MAX(NTB_ID), 0) FROM NTB
UNION ALL SELECT 'NTN', COALESCE(MAX(NTN_ID), 0) FROM NTN
UNION ALL SELECT 'NTR', COALESCE(MAX(NTR_ID), 0) FROM NTR
UNION ALL SELECT 'NTU', COALESCE(MAX(NTU_ID), 0) FROM NTU
UNION ALL SELECT 'NTY', COALESCE(MAX(NTY_ID), 0) FROM NTY
UNION ALL SELECT 'OPT', COALESCE(MAX(OPT_ID), 0) FROM OPT
UNION ALL SELECT 'OPV', COALESCE(MAX(OPV_ID), 0) FROM OPV
UNION ALL SELECT 'PFD', COALESCE(MAX(PFD_ID), 0) FROM PFD
UNION ALL SELECT 'PFN', COALESCE(MAX(PFN_ID), 0) FROM PFN
UNION ALL SELECT 'PFR', COALESCE(MAX(PFR_ID), 0) FROM PFR
UNION ALL SELECT 'PFT', COALESCE(MAX(PFT_ID), 0) FROM PFT
UNION ALL SELECT 'POB', COALESCE(MAX(POB_ID), 0) FROM POB
UNION ALL SELECT 'POP', COALESCE(MAX(POP_ID), 0) FROM POP
UNION ALL SELECT 'RCB', COALESCE(MAX(RCB_ID), 0) FROM RCB
UNION ALL SELECT 'RDR', COALESCE(MAX(RDR_ID), 0) FROM RDR
UNION ALL SELECT 'REN', COALESCE(MAX(REN_ID), 0) FROM REN
UNION ALL SELECT 'RES', COALESCE(MAX(RES_ID), 0) FROM RES
UNION ALL SELECT 'RGL', COALESCE(MAX(RGL_ID), 0) FROM RGL
UNION ALL SELECT 'RGP', COALESCE(MAX(RGP_ID), 0) FROM RGP
UNION ALL SELECT 'RLL', COALESCE(MAX(RLL_ID), 0) FROM RLL
UNION ALL SELECT 'RNF', COALESCE(MAX(RNF_ID), 0) FROM RNF
UNION ALL SELECT 'ROL', COALESCE(MAX(ROL_ID), 0) FROM ROL
UNION ALL SELECT 'RPF', COALESCE(MAX(RPF_ID), 0) FROM RPF
UNION ALL SELECT 'RSD', COALESCE(MAX(RSD_ID), 0) FROM RSD
UNION ALL SELECT 'SBK', COALESCE(MAX(SBK_ID), 0) FROM SBK
UNION ALL SELECT 'SCN', COALESCE(MAX(SCN_ID), 0) FROM SCN
UNION ALL SELECT 'SFT', COALESCE(MAX(SFT_ID), 0) FROM SFT
UNION ALL SELECT 'SHL', COALESCE(MAX(SHL_ID), 0) FROM SHL
UNION ALL SELECT 'SKS', COALESCE(MAX(SKS_ID), 0) FROM SKS
UNION ALL SELECT 'SRC', COALESCE(MAX(SRC_ID), 0) FROM SRC
UNION ALL SELECT 'STA', COALESCE(MAX(STA_ID), 0) FROM STA
UNION ALL SELECT 'TAC', COALESCE(MAX(TAC_ID), 0) FROM TAC
UNION ALL SELECT 'TAG', COALESCE(MAX(TAG_ID), 0) FROM TAG
UNION ALL SELECT 'TBL', COALESCE(MAX(TBL_ID), 0) FROM TBL
UNION ALL SELECT 'TLK', COALESCE(MAX(TLK_ID), 0) FROM TLK
UNION ALL SELECT 'TLL', COALESCE(MAX(TLL_ID), 0) FROM TLL
UNION ALL SELECT 'TLS', COALESCE(MAX(TLS_ID), 0) FROM TLS
UNION ALL SELECT 'TMR', COALESCE(MAX(TMR_ID), 0) FROM TMR
UNION ALL SELECT 'TRF', COALESCE(MAX(TRF_ID), 0) FROM TRF
UNION ALL SELECT 'TRL', COALESCE(MAX(TRL_ID), 0) FROM TRL
UNION ALL SELECT 'TRN', COALESCE(MAX(TRN_ID), 0) FROM TRN
UNION ALL SELECT 'TRO', COALESCE(MAX(TRO_ID), 0) FROM TRO
UNION ALL SELECT 'TSA', COALESCE(MAX(TSA_ID), 0) FROM TSA
UNION ALL SELECT 'ULS', COALESCE(MAX(ULS_ID), 0) FROM ULS
UNION ALL SELECT 'URG', COALESCE(MAX(URG_ID), 0) FROM URG
UNION ALL SELECT 'URL', COALESCE(MAX(URL_ID), 0) FROM URL
UNION ALL SELECT 'USR', COALESCE(MAX(USR_ID), 0) FROM USR
UNION ALL SELECT 'BKG_LOG', COALESCE(MAX(BKG_LOG_ID), 0) FROM BKG_LOG;
