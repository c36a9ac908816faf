@echo off
rem tallix-nightly.cmd: the nightly bulletin of a SystemX board on Windows.
rem
rem Unpack the Tallix zip into a folder of its own (here C:\TALLIX), set
rem TALLIX_DATA below to the board's DATA directory, and have the Task
rem Scheduler run this file every night at 04:30, whether anyone is logged on
rem or not, as the Windows account that the board runs as (here bbs; /RP *
rem asks for its password once), ended at 05:00 should it still run then
rem (/ET 05:00 /K: a run held or hung does not hold the next night):
rem
rem   schtasks /Create /TN "Tallix nightly bulletin" /TR "C:\TALLIX\tallix-nightly.cmd" /SC DAILY /ST 04:30 /ET 05:00 /K /RU bbs /RP *
rem
rem Not as SYSTEM: a program started as SYSTEM cannot take the board's rights
rem the way a Linux run started as root does.  As the board's own account,
rem the run can reach no file that the board could not, and the bulletin stays
rem the board's.  For a board on a network share, give that account the right
rem to write the share and set TALLIX_DATA to \\server\share\SX\DATA.  Try the
rem task at once with
rem   schtasks /Run /TN "Tallix nightly bulletin"   and look at it with
rem   schtasks /Query /TN "Tallix nightly bulletin" /V /FO LIST .
rem
rem Every run adds to tallix.log beside this file a dated line, the
rem transcript, any run-time error report, and a dated line with the exit
rem status and what it means (README.txt lists them); the task's "Last Run
rem Result" shows the status too.  Yesterday's bulletin stays in place
rem whenever a run fails.
setlocal
rem No backslash at the end: inside quotes, \" would not end the argument.
if not defined TALLIX_DATA set TALLIX_DATA=C:\SX\DATA
rem Options for tallix.exe; --periods writes this week's, this month's and
rem last month's lists too (NMB-TLXW.ANS, NMB-TLXM.ANS, NMB-TLXL.ANS).
if not defined TALLIX_OPTIONS set TALLIX_OPTIONS=
set LOG=%~dp0tallix.log
set REPORT=%~dp0tallix-report.tmp

set COMMAND=tallix
if defined TALLIX_OPTIONS set COMMAND=tallix %TALLIX_OPTIONS%
>>"%LOG%" echo %DATE% %TIME% %COMMAND% %TALLIX_DATA%
"%~dp0tallix.exe" %TALLIX_OPTIONS% "%TALLIX_DATA%" 2>>"%LOG%" >"%REPORT%"
set STATUS=%ERRORLEVEL%
set REPORTED=
for %%F in ("%REPORT%") do if %%~zF GTR 0 set REPORTED=1
type "%REPORT%" >>"%LOG%"
del "%REPORT%"

rem What the status means.  A USERS.DAT that cannot be opened ends with the
rem number of the failed open and no report; with a report, the number is
rem that of a file operation later in the run.
set MEANING=see README.txt
if %STATUS%==0 set MEANING=done
if %STATUS%==1 set MEANING=usage: TALLIX_DATA does not name one DATA directory
if %STATUS% GEQ 2 if %STATUS% LEQ 6 set MEANING=a file operation failed: see the report above
if not defined REPORTED if %STATUS%==2 set MEANING=USERS.DAT cannot be opened: no such file
if not defined REPORTED if %STATUS%==3 set MEANING=USERS.DAT cannot be opened: no such directory
if not defined REPORTED if %STATUS%==4 set MEANING=USERS.DAT cannot be opened: too many open files
if not defined REPORTED if %STATUS%==5 set MEANING=USERS.DAT cannot be opened: read-only or access denied
if %STATUS%==33 set MEANING=another run kept the DATA directory busy
if %STATUS%==34 set MEANING=USERS.DAT could not be read whole within the bound
if %STATUS%==35 set MEANING=TALLIX.PER is damaged and was kept: the period bulletins were not made, NMB-TLIX.ANS was
if %STATUS%==100 set MEANING=a record read came up short: USERS.DAT is empty or not whole 1000-byte records
if %STATUS%==101 set MEANING=the disk is full
if %STATUS% GEQ 150 if %STATUS% LEQ 162 set MEANING=a device failed
if %STATUS%==205 set MEANING=a byte total overflowed
if %STATUS%==207 set MEANING=a byte count in USERS.DAT is not a number
if %STATUS%==255 set MEANING=interrupted: the run was stopped (Ctrl-C, Ctrl-Break, its console closed, or the task ended at its end time); the bulletin was not made
if %STATUS%==9009 set MEANING=tallix.exe is not beside this file
>>"%LOG%" echo %DATE% %TIME% status %STATUS%: %MEANING%
exit /b %STATUS%
