# Runs the Windows test programs of this bundle on a real Windows 10 or 11 machine and prints
# one verdict. Use a disposable virtual machine: the tests make folders, registry keys and links
# of their own. Unpack the bundle, then from PowerShell (it asks for elevation when it lacks it):
#   powershell -NoProfile -ExecutionPolicy Bypass -File .\run-tests.ps1 [-Filter 'Suite.*']
param([string]$Filter = "")
$ErrorActionPreference = "Stop"
$here = Split-Path -Parent $MyInvocation.MyCommand.Path
$logs = Join-Path $here "logs"
$run = Join-Path $logs "run.txt"

$identity = [Security.Principal.WindowsPrincipal][Security.Principal.WindowsIdentity]::GetCurrent()
if (-not $identity.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)) {
    Write-Host "Not elevated: the run goes on in an elevated PowerShell window."
    $arguments = @("-NoProfile", "-ExecutionPolicy", "Bypass", "-File", "`"$PSCommandPath`"")
    if ($Filter) { $arguments += @("-Filter", "`"$Filter`"") }
    $elevated = Start-Process powershell.exe -Verb RunAs -ArgumentList $arguments -Wait -PassThru
    if (Test-Path $run) { Get-Content $run -Tail 1 } else { Write-Host "VERDICT: FAILED (the elevated run left no log)" }
    exit $elevated.ExitCode
}

$version = [Environment]::OSVersion.Version
if ($version.Major -lt 10) {
    Write-Host "VERDICT: FAILED (this needs Windows 10 or 11; this is $version)"
    exit 2
}
New-Item -ItemType Directory -Force -Path $logs | Out-Null
if ($Filter) { $env:GTEST_FILTER = $Filter } else { Remove-Item Env:GTEST_FILTER -ErrorAction SilentlyContinue }
& (Join-Path $here "runner.exe") | Tee-Object -FilePath $run
exit $LASTEXITCODE
