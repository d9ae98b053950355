-- Restores a backup over the database of the same name. The program fills in the placeholders: the
-- database name (a plain identifier, written here in brackets or as a Unicode literal), the backup file
-- name (a literal with its quotes doubled) and, for a protected backup, the media password; for an
-- unprotected backup it removes the whole media password clause. One batch, no GO lines.
--
-- REPLACE restores over the existing database even when the tail of its log was never backed up (every
-- database in the full recovery model, the server's default outside Express).
--
-- The media password clause is kept as text, in double quotes (QUOTED_IDENTIFIER OFF for that one
-- declaration): removing it then leaves an empty text instead of a broken statement, and the restore is
-- put together with REPLACE in either case.
--
-- No TRY/CATCH: a failing restore sends several errors, the first of them says why (3201, the backup file
-- cannot be opened) and the last only that the restore stopped (3013). A CATCH block sees only the last one;
-- without it every error reaches the program in order, and the batch goes on to let other users in again.
--
-- Shipped scrambled as resources/Restore (0x<CRC>).sql.enc: after a change, run
--   scripts/make-restore-script
-- and put the new CRC into src/sqlstore/DatabaseHandlerMaintenance.cpp.
USE [master];
IF DB_ID(N'<%DATABASE_NAME%>') IS NOT NULL
    ALTER DATABASE [<%DATABASE_NAME%>] SET SINGLE_USER WITH ROLLBACK IMMEDIATE;
SET QUOTED_IDENTIFIER OFF;
DECLARE @passwordClause nvarchar(400) = LTRIM("WITH MEDIAPASSWORD = '<%PASSWORD%>'");
SET QUOTED_IDENTIFIER ON;
DECLARE @restore nvarchar(max) = N'RESTORE DATABASE [<%DATABASE_NAME%>] FROM DISK = @file WITH REPLACE'
    + CASE WHEN @passwordClause = N'' THEN N'' ELSE N', ' + STUFF(@passwordClause, 1, 5, N'') END + N';';
EXEC sp_executesql @restore, N'@file nvarchar(4000)', @file = N'<%BACKUP_FILE_NAME%>';
IF DB_ID(N'<%DATABASE_NAME%>') IS NOT NULL
    ALTER DATABASE [<%DATABASE_NAME%>] SET MULTI_USER;
