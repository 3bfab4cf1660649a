/*
 * Starts a process by asking the local WMI service to do it over COM. WmiLaunchProcess connects,
 * fetches the input signature of the Create method, fills in the command line, runs the method and
 * reads the results from the object that comes back. Each stage uses what the one before it
 * produced, so the first failure ends the launch with false.
 */
#include "base/win/wmi.h"

#include <windows.h>

#include <wbemidl.h>

#include "base/logging.h"
#include "base/win/scoped_bstr.h"
#include "base/win/scoped_comptr.h"
#include "base/win/scoped_variant.h"

namespace base {
namespace win {

namespace {

// {4590F811-1D3A-11D0-891F-00AA004B2E24}
const CLSID kWbemLocatorClsid = {
    0x4590f811,
    0x1d3a,
    0x11d0,
    {0x89, 0x1f, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};

// A connection to the local "ROOT\CIMV2" namespace, with the proxy security
// that method calls need.
bool ConnectToLocalWmi(ScopedComPtr<IWbemServices>* services) {
  ScopedComPtr<IWbemLocator> locator;
  HRESULT hr =
      locator.CreateInstance(kWbemLocatorClsid, nullptr, CLSCTX_INPROC_SERVER);
  if (FAILED(hr)) {
    LOG(ERROR) << "Cannot create the WMI locator: 0x" << std::hex << hr;
    return false;
  }

  // ConnectServer takes a BSTR, which carries its length in front of the text, so a plain wide
  // literal will not do.
  ScopedBstr resource(L"ROOT\\CIMV2");
  ScopedComPtr<IWbemServices> connection;
  // The null user and password select the caller's own credentials.
  hr = locator->ConnectServer(resource, nullptr, nullptr, nullptr, 0, nullptr,
                              nullptr, connection.Receive());
  if (FAILED(hr)) {
    LOG(ERROR) << "Cannot connect to WMI: 0x" << std::hex << hr;
    return false;
  }

  // Impersonation lets the service act under the caller's identity. The setting belongs to this
  // proxy, so it has to be in place before the first call through it; |*services| is assigned only
  // once it is.
  hr = ::CoSetProxyBlanket(connection.Get(), RPC_C_AUTHN_WINNT,
                           RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                           RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  if (FAILED(hr)) {
    LOG(ERROR) << "Cannot set the WMI proxy security: 0x" << std::hex << hr;
    return false;
  }
  *services = connection;
  return true;
}

// An instance of the input parameters of |class_name|.|method_name|.
bool CreateMethodParameters(IWbemServices* services,
                            const wchar_t* class_name,
                            const wchar_t* method_name,
                            ScopedComPtr<IWbemClassObject>* parameters) {
  ScopedComPtr<IWbemClassObject> class_object;
  ScopedBstr class_bstr(class_name);
  HRESULT hr = services->GetObject(class_bstr, 0, nullptr,
                                   class_object.Receive(), nullptr);
  if (FAILED(hr))
    return false;

  ScopedComPtr<IWbemClassObject> parameters_class;
  hr = class_object->GetMethod(method_name, 0, parameters_class.Receive(),
                               nullptr);
  // GetMethod can succeed and still give no signature, as for a method without input parameters,
  // hence the separate null test.
  if (FAILED(hr) || !parameters_class)
    return false;

  // The signature is a class definition; the argument values go into an instance spawned from it.
  return SUCCEEDED(parameters_class->SpawnInstance(0, parameters->Receive()));
}

}  // namespace

// |process_id| is written just before the successful return, so after a false result it still
// holds the caller's value.
bool WmiLaunchProcess(const string16& command_line, int* process_id) {
  ScopedComPtr<IWbemServices> services;
  if (!ConnectToLocalWmi(&services))
    return false;

  const wchar_t kClassName[] = L"Win32_Process";
  const wchar_t kMethodName[] = L"Create";
  ScopedComPtr<IWbemClassObject> parameters;
  if (!CreateMethodParameters(services.Get(), kClassName, kMethodName,
                              &parameters)) {
    LOG(ERROR) << "Cannot prepare Win32_Process.Create";
    return false;
  }

  ScopedVariant command_line_variant(command_line.c_str());
  if (FAILED(parameters->Put(L"CommandLine", 0,
                             const_cast<VARIANT*>(command_line_variant.ptr()),
                             0))) {
    return false;
  }

  ScopedBstr class_bstr(kClassName);
  ScopedBstr method_bstr(kMethodName);
  ScopedComPtr<IWbemClassObject> out_parameters;
  HRESULT hr =
      services->ExecMethod(class_bstr, method_bstr, 0, nullptr,
                           parameters.Get(), out_parameters.Receive(), nullptr);
  // Passing this test means that the method ran, not that a process started; ReturnValue tells
  // that.
  if (FAILED(hr) || !out_parameters) {
    LOG(ERROR) << "Win32_Process.Create failed: 0x" << std::hex << hr;
    return false;
  }

  // ReturnValue 0 is success; ProcessId names the new process.
  ScopedVariant return_value;
  hr = out_parameters->Get(L"ReturnValue", 0, return_value.Receive(), nullptr,
                           nullptr);
  // The type is tested before V_I4 reads the union, since other types use a different member. WMI
  // delivers unsigned 32-bit values as VT_I4.
  if (FAILED(hr) || return_value.type() != VT_I4 ||
      V_I4(return_value.ptr()) != 0) {
    LOG(ERROR) << "Win32_Process.Create refused to start the process";
    return false;
  }

  ScopedVariant pid;
  hr = out_parameters->Get(L"ProcessId", 0, pid.Receive(), nullptr, nullptr);
  if (FAILED(hr) || pid.type() != VT_I4 || V_I4(pid.ptr()) == 0)
    return false;

  if (process_id)
    *process_id = V_I4(pid.ptr());
  return true;
}

}  // namespace win
}  // namespace base
