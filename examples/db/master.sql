-- Logins of the example embedded server (master.db beside the databases).
-- pwhash is the hex SHA-256 digest of salt followed by the password, e.g.
--   printf '%s%s' "$salt" "$password" | sha256sum
-- The row below is the user calread with the password in acarea/calread.dat.
CREATE TABLE syslogins (
  name   varchar(30) NOT NULL PRIMARY KEY,
  salt   varchar(30) NOT NULL,
  pwhash char(64)    NOT NULL
);

INSERT INTO syslogins VALUES
  ('calread', 'velm-example-salt',
   '59411166859736af47e9537f0b3cf26b96d3f2e33129f24fb12c8b26c14a8732');
