-- Restores a backup over the database of the same name. The program fills in the placeholders: the
-- database name (a plain identifier, written here in brackets or as a Unicode literal), the backup file
-- name (a literal with its quotes doubled) and, for a protected backup, the media password; for an
-- unprotected backup it removes the whole media password clause. One batch, no GO lines.
--
-- Shipped scrambled as resources/Restore (0x<CRC>).sql.enc: after a change, run
--   scripts/make-restore-script
-- and put the new CRC into src/sqlstore/DatabaseHandlerMaintenance.cpp.
USE [master];
IF DB_ID(N'<%DATABASE_NAME%>') IS NOT NULL
    ALTER DATABASE [<%DATABASE_NAME%>] SET SINGLE_USER WITH ROLLBACK IMMEDIATE;
BEGIN TRY
    RESTORE DATABASE [<%DATABASE_NAME%>] FROM DISK = N'<%BACKUP_FILE_NAME%>' WITH MEDIAPASSWORD = '<%PASSWORD%>';
END TRY
BEGIN CATCH
    IF DB_ID(N'<%DATABASE_NAME%>') IS NOT NULL
        ALTER DATABASE [<%DATABASE_NAME%>] SET MULTI_USER;
    THROW;
END CATCH;
ALTER DATABASE [<%DATABASE_NAME%>] SET MULTI_USER;
