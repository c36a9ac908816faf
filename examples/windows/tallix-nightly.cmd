@echo off
rem tallix-nightly.cmd: the nightly bulletin of a SystemX board on Windows.
rem
rem Unpack the Tallix zip into a folder of its own (here C:\TALLIX), set DATA
rem below to the board's DATA directory, and have the Task Scheduler run this
rem file every night at 04:30 as the board's own account (here BBS\board, the
rem one that runs the board and owns its files), whether anyone is logged on or
rem not; /RP * asks for its password once:
rem
rem   schtasks /Create /TN "Tallix nightly bulletin" /TR "C:\TALLIX\tallix-nightly.cmd" /SC DAILY /ST 04:30 /RU BBS\board /RP *
rem
rem Not as SYSTEM: a run has the rights of the account that starts it, and
rem cannot drop them for the board's; as the board's account it reads and
rem writes only what the board itself may, whatever a board user puts in the
rem DATA directory.  For a board on a network share, that account must be one
rem that may write the share; give TALLIX_DATA as \\server\share\SX\DATA.  Try the task
rem at once with   schtasks /Run /TN "Tallix nightly bulletin"   and look at it
rem with   schtasks /Query /TN "Tallix nightly bulletin" /V /FO LIST .
rem
rem The transcript and any run-time error report go to tallix.log beside this
rem file; a run that fails adds its exit status (see the README), and the
rem task's "Last Run Result" shows it too.  Yesterday's bulletin stays in
rem place whenever a run fails.
setlocal
rem No backslash at the end: inside quotes, \" would not end the argument.
if not defined TALLIX_DATA set TALLIX_DATA=C:\SX\DATA
set LOG=%~dp0tallix.log

"%~dp0tallix.exe" "%TALLIX_DATA%" >>"%LOG%" 2>&1
set STATUS=%ERRORLEVEL%
if not "%STATUS%"=="0" echo %DATE% %TIME% tallix ended with status %STATUS%>>"%LOG%"
exit /b %STATUS%
