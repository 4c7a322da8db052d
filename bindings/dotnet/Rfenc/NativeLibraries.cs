// SPDX-License-Identifier: MIT
// Which DLL a process loads. corvex.dll and pendrel.dll exist as 32-bit (x86) and 64-bit (x64)
// builds under the same names, and a process can load only those of its own bitness: a 32-bit
// process (x86, or AnyCPU with "Prefer 32-bit", the default of many front-desk projects) needs
// the x86 DLLs, a 64-bit process the x64 ones. Put the matching DLL beside the program, or keep
// both in x86\ and x64\ folders and call LoadFromArchitectureFolder before the first call: once
// loaded, every DllImport of that name binds to it.
//
// On Linux nothing is needed here: Mono maps "corvex" to libcorvex.so.0 and "pendrel" to
// libpendrel.so.0 (Rfenc.dll.config beside Rfenc.dll), found by the system's loader.
using System;
using System.ComponentModel;
using System.IO;
using System.Runtime.InteropServices;

namespace Rfenc
{
    public static class NativeLibraries
    {
        /// <summary>"x86" or "x64": the folder of this process's DLLs.</summary>
        public static string ArchitectureFolder => IntPtr.Size == 8 ? "x64" : "x86";

        /// <summary>On Windows, loads folder\x86\NAME.dll or folder\x64\NAME.dll by this process's
        /// bitness (name: "corvex" or "pendrel"; pendrel.dll finds its FTD2XX.dll in the same
        /// folder or the system folder). Elsewhere it does nothing.</summary>
        public static void LoadFromArchitectureFolder(string name, string folder)
        {
            if (Environment.OSVersion.Platform != PlatformID.Win32NT)
                return;
            if (name != Corvex.Library && name != Pendrel.Library)
                throw new ArgumentException("name must be corvex or pendrel", nameof(name));
            string path = Path.Combine(Path.GetFullPath(folder), ArchitectureFolder, name + ".dll");
            if (LoadLibraryExW(path, IntPtr.Zero, LoadWithAlteredSearchPath) == IntPtr.Zero)
                throw new DllNotFoundException(path + ": " +
                                               new Win32Exception(Marshal.GetLastWin32Error()).Message);
        }

        // The folder of the DLL loaded by full path is searched for its own dependencies.
        private const uint LoadWithAlteredSearchPath = 0x00000008;

        [DllImport("kernel32.dll", CharSet = CharSet.Unicode, SetLastError = true, ExactSpelling = true)]
        private static extern IntPtr LoadLibraryExW(string path, IntPtr file, uint flags);
    }
}
