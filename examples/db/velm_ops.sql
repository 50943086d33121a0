-- Example calibration database "velm_ops": the file and row tables that the
-- component query reads, and the deadlock table of the database layer.
--
-- Dates are datetime columns; the embedded server stores them as ISO text
-- "YYYY-MM-DD HH:MM:SS.mmm". File names are upper case, as the query's
-- extension pattern ('%.FITS' for ext=fits) is matched case-sensitively.
--
-- What the rows are for (cut-off date jan-1-2001 unless said):
--   cam_wide1  three files: one older, one in force, one after the cut-off
--   cam_red    a newer file that was rejected (reject_flag 'Y')
--   cam_blue   a newer FLATFIELD file (a type other than THROUGHPUT), and a
--              long comment with line breaks and doubled blanks
--   mirror_1, mirror_2
--              one file shared by two components
--   lamp_uv    a .TAB file only: found with ext=tab, not with ext=fits

CREATE TABLE lumsim_file (
  file_name                 varchar(64) NOT NULL PRIMARY KEY,
  reference_file_type       varchar(20) NOT NULL,
  useafter_date             datetime    NOT NULL,
  general_availability_date datetime    NULL,
  reject_flag               char(1)     NOT NULL,
  comment                   text        NULL
);

CREATE TABLE lumsim_row (
  file_name varchar(64) NOT NULL,
  compname  varchar(18) NOT NULL,
  PRIMARY KEY (file_name, compname)
);

CREATE TABLE qorx_deadlock (
  date_time  datetime     NOT NULL,
  module     varchar(100) NULL,
  cmd        int          NULL,
  relname    varchar(30)  NULL,
  dbuser     varchar(30)  NULL,
  node       varchar(10)  NULL,
  dead_retry int          NULL,
  image_name varchar(16)  NULL
);

INSERT INTO lumsim_file VALUES
  ('CAM_WIDE1_001_THR.FITS', 'THROUGHPUT', '1998-05-01 00:00:00.000',
   '1998-05-04 10:15:00.000', 'N', 'Ground calibration of the wide camera.'),
  ('CAM_WIDE1_002_THR.FITS', 'THROUGHPUT', '2000-02-15 12:00:00.000',
   '2000-02-20 14:30:00.000', 'N', 'In-flight update of the wide camera throughput.'),
  ('CAM_WIDE1_003_THR.FITS', 'THROUGHPUT', '2001-06-01 00:00:00.000',
   '2001-06-03 09:00:00.000', 'N', 'Wide camera after the mirror cleaning.'),
  ('CAM_RED_001_THR.FITS', 'THROUGHPUT', '1999-03-01 00:00:00.000',
   '1999-03-02 08:00:00.000', 'N', 'Red camera, first in-flight throughput.'),
  ('CAM_RED_002_THR.FITS', 'THROUGHPUT', '2000-06-01 00:00:00.000',
   '2000-06-02 16:20:00.000', 'Y', 'Rejected: made with the wrong filter curve.'),
  ('CAM_BLUE_001_THR.FITS', 'THROUGHPUT', '1999-01-10 00:00:00.000',
   '1999-01-11 11:11:00.000', 'N',
   'Blue camera throughput from the 1998 thermal vacuum tests.' || char(10) ||
   'Measured  at  five  temperatures; the curve is the mean of the two' || char(10) ||
   'warmest runs,  scaled to the  on-orbit  detector gain.   Below 2000 A the' || char(10) ||
   'values are extrapolated and should be used with care.'),
  ('CAM_BLUE_001_FLT.FITS', 'FLATFIELD', '2000-01-05 00:00:00.000',
   '2000-01-06 10:00:00.000', 'N', 'Blue camera flat field.'),
  ('OTA_MIRRORS_001_THR.FITS', 'THROUGHPUT', '1997-10-01 00:00:00.000',
   '1997-10-01 12:00:00.000', 'N', 'Primary and secondary mirror reflectivity.'),
  ('LAMP_UV_001_THR.TAB', 'THROUGHPUT', '1999-09-09 00:00:00.000',
   '1999-09-10 07:45:00.000', 'N', 'UV calibration lamp, as a text table.');

INSERT INTO lumsim_row VALUES
  ('CAM_WIDE1_001_THR.FITS', 'cam_wide1'),
  ('CAM_WIDE1_002_THR.FITS', 'cam_wide1'),
  ('CAM_WIDE1_003_THR.FITS', 'cam_wide1'),
  ('CAM_RED_001_THR.FITS', 'cam_red'),
  ('CAM_RED_002_THR.FITS', 'cam_red'),
  ('CAM_BLUE_001_THR.FITS', 'cam_blue'),
  ('CAM_BLUE_001_FLT.FITS', 'cam_blue'),
  ('OTA_MIRRORS_001_THR.FITS', 'mirror_1'),
  ('OTA_MIRRORS_001_THR.FITS', 'mirror_2'),
  ('LAMP_UV_001_THR.TAB', 'lamp_uv');
