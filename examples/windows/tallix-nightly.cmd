@echo off
rem tallix-nightly.cmd DATA_DIR: the nightly bulletin of a SystemX board on
rem Windows.
rem
rem Unpack the Tallix zip into a folder of its own (here C:\TALLIX) and have
rem the Task Scheduler run this file every night at 04:30 with the board's
rem DATA directory, whether anyone is logged on or not, as the Windows account
rem that the board runs as (here bbs; /RP * asks for its password once), ended
rem at 05:00 should it still run then (/ET 05:00 /K: a run held or hung does
rem not hold the next night):
rem
rem   schtasks /Create /TN "Tallix nightly bulletin" /TR "C:\TALLIX\tallix-nightly.cmd C:\SX\DATA" /SC DAILY /ST 04:30 /ET 05:00 /K /RU bbs /RP *
rem
rem The board's options belong in TALLIX.CFG in its DATA directory, which
rem every run reads (tallix.exe --settings C:\SX\DATA shows them).  Options
rem given here go before or after the path; one with spaces goes in quotes,
rem "--board-name=Night Owl BBS".  A path with spaces goes
rem in quotes, written \" inside the quotes of /TR:
rem   /TR "C:\TALLIX\tallix-nightly.cmd \"C:\MY BBS\DATA\""
rem A backslash at the end of the path, and a quote that Windows then keeps
rem with it, are fine.  Nothing in this file needs editing: the next zip may
rem replace it.
rem
rem Not as SYSTEM: a program started as SYSTEM cannot take the board's rights
rem the way a Linux run started as root does.  As the board's own account,
rem the run can reach no file that the board could not, and the bulletin stays
rem the board's.  For a board on a network share, give that account the right
rem to write the share and pass \\server\share\SX\DATA.  Try the task at once
rem with
rem   schtasks /Run /TN "Tallix nightly bulletin"   and look at it with
rem   schtasks /Query /TN "Tallix nightly bulletin" /V /FO LIST .
rem
rem Every run adds to tallix.log beside this file a dated line, the
rem transcript, any run-time error report, and a dated line with the exit
rem status and what it means (README.txt lists them); the task's "Last Run
rem Result" shows the status too.  Yesterday's bulletin stays in place
rem whenever a run fails.
setlocal
set LOG=%~dp0tallix.log
set REPORT=%~dp0tallix-report.tmp
rem Options for tallix.exe stand before the DATA directory, as --periods
rem (this week's, this month's and last month's lists too); TALLIX_OPTIONS
rem adds its own.
rem One space before each, so that the logged command line has one between
rem its words.
set OPTIONS=
if defined TALLIX_OPTIONS set OPTIONS= %TALLIX_OPTIONS%
:options
set FIRST=%~1
if not defined FIRST goto data
if not "%FIRST:~0,1%"=="-" goto data
rem As written, quotes and all: "--board-name=Night Owl BBS" stays one word.
set OPTIONS=%OPTIONS% %1
shift
goto options
:data
rem The DATA directory as given, without quotes: the Task Scheduler may keep
rem the closing quote of "C:\SX\DATA\", whose backslash then escaped it.
set DATA=%~1
if defined DATA set DATA=%DATA:"=%
:trim
if not defined DATA goto run
if "%DATA:~-1%"==" " set DATA=%DATA:~0,-1%& goto trim
:run
rem Inside quotes, a last backslash must be doubled, or \" would not end the
rem argument that tallix.exe reads.
set ARG=%DATA%
if defined DATA if "%DATA:~-1%"=="\" set ARG=%DATA%\

>>"%LOG%" echo %DATE% %TIME% tallix%OPTIONS% %DATA%
if defined DATA if "%~2"=="" goto start
rem Not one DATA directory: tallix.exe says what is wrong, status 1.
"%~dp0tallix.exe" %OPTIONS% %1 %2 %3 %4 %5 %6 %7 %8 %9 2>>"%LOG%" >"%REPORT%"
goto ran
:start
"%~dp0tallix.exe" %OPTIONS% "%ARG%" 2>>"%LOG%" >"%REPORT%"
:ran
set STATUS=%ERRORLEVEL%
set REPORTED=
for %%F in ("%REPORT%") do if %%~zF GTR 0 set REPORTED=1
type "%REPORT%" >>"%LOG%"
del "%REPORT%"

rem What the status means.  A USERS.DAT that cannot be opened ends with the
rem number of the failed open and no report; with a report, the number is
rem that of a file operation later in the run.
rem statuses begin: tools/statuses.py writes this block from src/driver/statuses.txt
set MEANING=run-time error %STATUS%
if %STATUS%==0 set MEANING=done
if %STATUS%==1 set MEANING=usage: tallix was not called with one DATA directory, or TALLIX.CFG holds a line it does not take
if not defined REPORTED if %STATUS%==2 set MEANING=USERS.DAT cannot be opened: no such file
if not defined REPORTED if %STATUS%==3 set MEANING=USERS.DAT cannot be opened: no such directory
if not defined REPORTED if %STATUS%==4 set MEANING=USERS.DAT cannot be opened: too many open files
if not defined REPORTED if %STATUS%==5 set MEANING=USERS.DAT cannot be opened: read-only or access denied, or a path that others than root and the board control
if not defined REPORTED if %STATUS%==6 set MEANING=USERS.DAT cannot be opened: invalid handle
if not defined REPORTED if %STATUS%==8 set MEANING=USERS.DAT cannot be opened: not enough memory
if defined REPORTED if %STATUS%==2 set MEANING=a file operation failed: a file that must exist is missing
if defined REPORTED if %STATUS%==3 set MEANING=a file operation failed: path not found
if defined REPORTED if %STATUS%==4 set MEANING=a file operation failed: too many open files
if defined REPORTED if %STATUS%==5 set MEANING=a file operation failed: access denied
if defined REPORTED if %STATUS%==6 set MEANING=a file operation failed: invalid handle
if defined REPORTED if %STATUS%==8 set MEANING=a file operation failed: not enough memory
if %STATUS%==33 set MEANING=another run held the DATA directory the whole time: the bulletin was not made
if %STATUS%==34 set MEANING=USERS.DAT kept changing: no attempt within the bound could read it whole
if %STATUS%==35 set MEANING=TALLIX.PER is damaged and was kept: the period bulletins were not made, NMB-TLIX.ANS was
if defined REPORTED if %STATUS%==100 set MEANING=a record read came up short: USERS.DAT is empty or not whole 1000-byte records
if defined REPORTED if %STATUS%==101 set MEANING=the disk is full
if %STATUS%==150 set MEANING=a device failed: write-protected medium
if %STATUS%==151 set MEANING=a device failed: unknown unit
if %STATUS%==152 set MEANING=a device failed: drive not ready
if %STATUS%==153 set MEANING=a device failed: unknown command
if %STATUS%==154 set MEANING=a device failed: data error, the check of the data failed
if %STATUS%==155 set MEANING=a device failed: bad request length
if %STATUS%==156 set MEANING=a device failed: seek error
if %STATUS%==157 set MEANING=a device failed: unknown medium
if %STATUS%==158 set MEANING=a device failed: sector not found
if %STATUS%==159 set MEANING=a device failed: out of paper
if %STATUS%==160 set MEANING=a device failed: write fault
if %STATUS%==161 set MEANING=a device failed: read fault
if %STATUS%==162 set MEANING=a device failed: general failure
if defined REPORTED if %STATUS%==205 set MEANING=a byte total overflowed
if defined REPORTED if %STATUS%==207 set MEANING=a byte count in USERS.DAT is not a number
if %STATUS%==255 set MEANING=interrupted
if %STATUS%==255 set MEANING=interrupted: the run was stopped (Ctrl-C, Ctrl-Break, its console closed, or the task ended at its end time); the bulletin was not made
if %STATUS%==9009 set MEANING=tallix.exe is not beside this file
rem statuses end
>>"%LOG%" echo %DATE% %TIME% status %STATUS%: %MEANING%
exit /b %STATUS%
