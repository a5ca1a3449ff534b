-- System database: users, rights, programs, settings, catalogues and the
-- documents kept per company, user and program.

-- Users. No secrets here: password hashes live in ADMPW alone, so that a
-- single table is kept from client SQL. MA006 lists the companies (ORVMB
-- ids, comma-separated) the user may log in to; none when empty.
CREATE TABLE ORVMA (
  MA001 VARCHAR(10) NOT NULL,
  MA002 VARCHAR(20) DEFAULT '',
  MA003 VARCHAR(10) DEFAULT '',
  MA004 VARCHAR(5) DEFAULT 'zh_CN',
  MA005 VARCHAR(1) DEFAULT 'Y',
  MA006 VARCHAR(255) DEFAULT '',
  PRIMARY KEY (MA001)
);

-- Password hashes (crypto_pwhash_str). Never readable by client SQL.
CREATE TABLE ADMPW (
  PW001 VARCHAR(10) NOT NULL,
  PW002 VARCHAR(128) NOT NULL,
  PRIMARY KEY (PW001)
);

-- User groups.
CREATE TABLE ADMMC (
  MC001 VARCHAR(10) NOT NULL,
  MC002 VARCHAR(30) DEFAULT '',
  PRIMARY KEY (MC001)
);

-- Companies and the database each one keeps its data in.
CREATE TABLE ORVMB (
  MB001 VARCHAR(10) NOT NULL,
  MB002 VARCHAR(60) DEFAULT '',
  MB003 VARCHAR(20) NOT NULL,
  PRIMARY KEY (MB001)
);

-- Programs. MB008 "Y" is sent at connection; MB009 the empty-body rule
-- (W warn, E refuse, Z); MB010 the English program name; MB011 the name
-- shown where the display code page is 437; MB012 the module file base
-- (empty: the program code and "C"); MB013 the help topic.
CREATE TABLE ADMMB (
  MB001 VARCHAR(20) NOT NULL,
  MB002 VARCHAR(60) DEFAULT '',
  MB003 VARCHAR(20) DEFAULT '',
  MB004 VARCHAR(20) DEFAULT '',
  MB005 VARCHAR(20) DEFAULT '',
  MB006 VARCHAR(20) DEFAULT '',
  MB007 VARCHAR(20) DEFAULT '',
  MB008 VARCHAR(1) DEFAULT 'N',
  MB009 VARCHAR(1) DEFAULT '',
  MB010 VARCHAR(60) DEFAULT '',
  MB011 VARCHAR(60) DEFAULT '',
  MB012 VARCHAR(20) DEFAULT '',
  MB013 VARCHAR(20) DEFAULT '',
  PRIMARY KEY (MB001)
);

-- Rights per user and program. A program of '*' applies to every program
-- without a row of its own.
CREATE TABLE ADMMH (
  MH001 VARCHAR(10) NOT NULL,
  MH002 VARCHAR(20) NOT NULL,
  MH003 VARCHAR(120) DEFAULT '',
  MH004 VARCHAR(255) DEFAULT '',
  MH005 VARCHAR(255) DEFAULT '',
  MH006 VARCHAR(255) DEFAULT '',
  PRIMARY KEY (MH001, MH002)
);

-- Settings per program (M11_TABLE, M11_KEY, MAX_RECORD, ...), name = value.
CREATE TABLE ADMSV (
  SV001 VARCHAR(20) NOT NULL,
  SV002 VARCHAR(20) NOT NULL,
  SV003 TEXT,
  PRIMARY KEY (SV001, SV002)
);

-- System settings per company (SYS001, ORV002, ...).
CREATE TABLE ADMSS (
  SS001 VARCHAR(10) NOT NULL,
  SS002 VARCHAR(10) NOT NULL,
  SS003 VARCHAR(255) DEFAULT '',
  PRIMARY KEY (SS001, SS002)
);

-- Field dictionary: captions per table and column.
CREATE TABLE ADMMD (
  MD001 VARCHAR(20) NOT NULL,
  MD002 VARCHAR(20) NOT NULL,
  MD003 VARCHAR(60) DEFAULT '',
  MD004 VARCHAR(60) DEFAULT '',
  MD005 VARCHAR(10) DEFAULT '',
  MD006 INTEGER DEFAULT 0,
  PRIMARY KEY (MD001, MD002)
);

-- Links from a program's columns to other programs.
CREATE TABLE ADMMR (
  MR001 VARCHAR(20) NOT NULL,
  MR002 VARCHAR(20) NOT NULL,
  MR003 VARCHAR(60) DEFAULT '',
  MR004 VARCHAR(20) DEFAULT '',
  MR005 VARCHAR(20) DEFAULT '',
  MR006 VARCHAR(20) DEFAULT '',
  MR007 VARCHAR(20) DEFAULT '',
  MR008 VARCHAR(20) DEFAULT '',
  MR009 VARCHAR(20) DEFAULT '',
  MR010 VARCHAR(255) DEFAULT '',
  MR011 INTEGER DEFAULT 0,
  PRIMARY KEY (MR001, MR002)
);

-- Column limits: precision and scale of number columns.
CREATE TABLE NUMFD (
  FD001 VARCHAR(20) NOT NULL,
  FD002 VARCHAR(20) NOT NULL,
  FD003 INTEGER DEFAULT 18,
  FD004 INTEGER DEFAULT 2,
  PRIMARY KEY (FD001, FD002)
);

-- Print formats: NT001 the print codes a format belongs to, NT002 its name,
-- NT004 and NT005 the head and body columns it prints (empty: all).
CREATE TABLE WARRANT (
  NT001 VARCHAR(60) NOT NULL,
  NT002 VARCHAR(60) NOT NULL,
  NT003 VARCHAR(255) DEFAULT '',
  NT004 VARCHAR(255) DEFAULT '',
  NT005 VARCHAR(255) DEFAULT '',
  PRIMARY KEY (NT001, NT002)
);

-- Attachments of records, per program, company and record key; Content
-- holds the file itself, FileName its name exactly as it was added.
CREATE TABLE ATTACH (
  Parent VARCHAR(20) NOT NULL,
  CompanyID VARCHAR(10) NOT NULL,
  KeyValues VARCHAR(255) NOT NULL,
  SeqNo INTEGER NOT NULL,
  UserID VARCHAR(10) DEFAULT '',
  Type VARCHAR(10) DEFAULT '',
  FileName VARCHAR(255) DEFAULT '',
  DocID VARCHAR(40) DEFAULT '',
  Revision INTEGER DEFAULT 0,
  AddDate VARCHAR(8) DEFAULT '',
  AddTime VARCHAR(6) DEFAULT '',
  KeyFields VARCHAR(255) DEFAULT '',
  Status VARCHAR(10) DEFAULT '',
  DocName VARCHAR(255) DEFAULT '',
  DocType VARCHAR(20) DEFAULT '',
  Description VARCHAR(255) DEFAULT '',
  FileSize INTEGER DEFAULT 0,
  Content BYTEA,
  PRIMARY KEY (Parent, CompanyID, KeyValues, SeqNo)
);

-- Saved conditions of the condition dialog, per name, user and program.
CREATE TABLE DOCUS (
  NCONDITION VARCHAR(20) NOT NULL,
  CREATOR VARCHAR(10) NOT NULL,
  PROGRAMME VARCHAR(20) NOT NULL,
  CREATE_DATE VARCHAR(8) DEFAULT '',
  VCONDITION TEXT,
  ActivePage INTEGER DEFAULT 0,
  PRIMARY KEY (NCONDITION, CREATOR, PROGRAMME)
);

-- Message catalogue: type letter, six-digit id, text with C placeholders.
CREATE TABLE ADMMS (
  MS001 VARCHAR(1) NOT NULL,
  MS002 VARCHAR(6) NOT NULL,
  MS003 VARCHAR(255) DEFAULT '',
  MS004 VARCHAR(255) DEFAULT '',
  MS005 VARCHAR(255) DEFAULT '',
  PRIMARY KEY (MS001, MS002)
);

-- Checks and queries of the validator: CK003 the SQL with ? for the
-- caller's values in order ($$ names the company database), CK004 the
-- returned columns, CK005 S for the system or C for the company database,
-- CK006 the answer: R the found row, N the number of columns and the found
-- row ([0] when none), Q all rows.
CREATE TABLE ADMCK (
  CK001 VARCHAR(20) NOT NULL,
  CK002 VARCHAR(4) NOT NULL,
  CK003 TEXT NOT NULL,
  CK004 VARCHAR(255) DEFAULT '',
  CK005 VARCHAR(1) DEFAULT 'C',
  CK006 VARCHAR(1) DEFAULT 'N',
  PRIMARY KEY (CK001, CK002)
);

-- Lookup windows: the SQL, the columns and their captions.
CREATE TABLE ADMLK (
  LK001 VARCHAR(20) NOT NULL,
  LK002 VARCHAR(4) NOT NULL,
  LK003 TEXT NOT NULL,
  LK004 VARCHAR(255) DEFAULT '',
  LK005 VARCHAR(255) DEFAULT '',
  LK006 VARCHAR(1) DEFAULT 'C',
  PRIMARY KEY (LK001, LK002)
);

-- Last number given per company database, table and number prefix.
CREATE TABLE ADMNR (
  NR001 VARCHAR(20) NOT NULL,
  NR002 VARCHAR(20) NOT NULL,
  NR003 VARCHAR(20) NOT NULL,
  NR004 INTEGER DEFAULT 0,
  PRIMARY KEY (NR001, NR002, NR003)
);

-- Phrases offered by the lookup windows: PH001 the user, '*' the phrases
-- of users who have none of their own.
CREATE TABLE ADMPH (
  PH001 VARCHAR(10) NOT NULL,
  PH002 INTEGER NOT NULL,
  PH003 VARCHAR(255) DEFAULT '',
  PRIMARY KEY (PH001, PH002)
);

-- Addresses offered by the lookup windows.
CREATE TABLE ADMAD (
  AD001 VARCHAR(10) NOT NULL,
  AD002 VARCHAR(20) DEFAULT '',
  AD003 VARCHAR(20) DEFAULT '',
  AD004 VARCHAR(72) DEFAULT '',
  AD005 VARCHAR(10) DEFAULT '',
  PRIMARY KEY (AD001)
);

-- Special characters offered by the lookup windows.
CREATE TABLE ADMCH (
  CH001 INTEGER NOT NULL,
  CH002 VARCHAR(8) NOT NULL,
  CH003 VARCHAR(60) DEFAULT '',
  PRIMARY KEY (CH001)
);

-- Preference documents per company, user and program
-- ('********************' for all programs).
CREATE TABLE ADMUD (
  UD001 VARCHAR(10) NOT NULL,
  UD002 VARCHAR(10) NOT NULL,
  UD003 VARCHAR(20) NOT NULL,
  UD004 TEXT,
  PRIMARY KEY (UD001, UD002, UD003)
);

-- Layout documents per company and program.
CREATE TABLE ADMLY (
  LY001 VARCHAR(10) NOT NULL,
  LY002 VARCHAR(20) NOT NULL,
  LY003 TEXT,
  PRIMARY KEY (LY001, LY002)
);
