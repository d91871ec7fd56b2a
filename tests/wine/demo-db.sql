-- The smallest catalogue a product drive carries: the five tables with the columns the
-- programs read, one customer and one driver. The end-to-end suites only need the file to be
-- there; the demo drive of tools/run takes the full fixture when it has been built.
create table DRIVERS (NOMEFILE TEXT, DESCRIZIONE TEXT, MARCA TEXT, MODELLO TEXT,
  DOWNLOADED TEXT, FLAG_USER TEXT, SUSPENDED TEXT, START_MD5 INTEGER, END_MD5 INTEGER, MD5 TEXT,
  M_CENTRALINA TEXT, V_CENTRALINA TEXT, N_CENTRALINA TEXT, T_EPROM TEXT, CKS TEXT);
create table ORI (ID_ORI INTEGER, ID_DRIVER TEXT, NOTE TEXT, NOMEFILE TEXT, PATH TEXT,
  MD5 TEXT, LAST_MOD_DATE TEXT);
create table MOD (ID_MOD INTEGER, NOMEFILE TEXT, ID_ORI INTEGER, NOTE TEXT, PATH TEXT,
  MD5 TEXT, LAST_MOD_DATE TEXT);
create table DRV_DOWNLOAD (ID_REQUEST INTEGER, ID_DRV_DOWNLOAD TEXT, DOWNLOADED TEXT,
  ERROR TEXT, REQUEST_DATE TEXT);
create table qel_system (ID_CLIENTE TEXT);
insert into qel_system values ('DEMO-0001');
insert into DRIVERS (NOMEFILE, DESCRIZIONE, MARCA, MODELLO, DOWNLOADED, FLAG_USER, SUSPENDED)
  values ('DEMO001', 'Demo driver', 'Demo', 'Model 1', 'True', 'False', 'False');
