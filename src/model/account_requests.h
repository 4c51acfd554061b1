/*
 * Declares the field lists the binder checks account request bodies against, one RecordSpec per
 * body. Each entry pairs a field name with the key clients send and the checks on its value. As
 * inline variables, each spec is one object shared by every file that includes this header.
 */
#pragma once

#include "http/binder.h"

// The bodies of the account routes, bound from JSON or forms under the same keys.
namespace model {

// All five keys are required; only email carries the email check and only password a min value.
inline const http::RecordSpec RegisterRequest{
    "RegisterRequest",
    {
        {.field = "Username", .key = "username", .required = true},
        {.field = "Email", .key = "email", .required = true, .email = true},
        {.field = "Password", .key = "password", .required = true, .min = 6},
        {.field = "EmailPassword", .key = "email_password", .required = true},
        {.field = "CertifyPassword", .key = "certify_password", .required = true},
    }};

inline const http::RecordSpec LoginRequest{
    "LoginRequest",
    {
        {.field = "UsernameOrEmail", .key = "username_or_email", .required = true},
        {.field = "Password", .key = "password", .required = true},
    }};

inline const http::RecordSpec CertifyCodeRequest{
    "CertifyCodeRequest",
    {
        {.field = "Email", .key = "email", .required = true, .email = true},
    }};

// Unlike RegisterRequest and CertifyCodeRequest, email here is only required, with no email check.
inline const http::RecordSpec ForgotPasswordRequest{
    "ForgotPasswordRequest",
    {
        {.field = "Email", .key = "email", .required = true},
        {.field = "NewPassword", .key = "new_password", .required = true},
        {.field = "CertifyPassword", .key = "certify_password", .required = true},
    }};

// No key here is marked required.
inline const http::RecordSpec UpdateProfileRequest{
    "UpdateProfileRequest",
    {
        {.field = "Nickname", .key = "nickname"},
        {.field = "Avatar", .key = "avatar"},
        {.field = "Description", .key = "description"},
        {.field = "FacePhoto", .key = "face_photo"},
    }};

// Names the user by name and password, where UpdatePasswordRequest uses name and email.
inline const http::RecordSpec UpdateEmailRequest{
    "UpdateEmailRequest",
    {
        {.field = "Name", .key = "name", .required = true},
        {.field = "Password", .key = "password", .required = true},
        {.field = "NewEmail", .key = "new_email", .required = true},
        {.field = "Code", .key = "code", .required = true},
    }};

// "new_passward" is the key clients send (the same word ends the route path).
inline const http::RecordSpec UpdatePasswordRequest{
    "UpdatePasswordRequest",
    {
        {.field = "Name", .key = "name", .required = true},
        {.field = "Email", .key = "email", .required = true},
        {.field = "NewPassword", .key = "new_passward", .required = true},
        {.field = "Code", .key = "code", .required = true},
    }};

}  // namespace model
